/*
 * Ties the fingerprinter interface to its SDK implementation, which callers never name.
 */
#include "cloud/IFingerprinter.h"

#include "cloud/GNSDKFingerprinter.h"

IFingerprinter::~IFingerprinter() = default;

boost::shared_ptr<IFingerprinter> createFingerprinter() {
    return boost::shared_ptr<IFingerprinter>(new GNSDKFingerprinter);
}
