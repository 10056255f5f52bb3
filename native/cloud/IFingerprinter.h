#pragma once
// Fingerprints of a local audio file: the file decoded with an IDecoder and fed, one second at a
// time, to one feature of the fingerprint SDK per requested algorithm until every feature has
// enough audio (or the file ends). Results by SDK algorithm name: "Cantametrix-Q" as the SDK's
// text, the others as its Base64 (standard alphabet, no padding).
// Thread: fingerprinters on different threads work at the same time, each with its own decoder.

#include <boost/shared_ptr.hpp>

#include <map>
#include <set>
#include <string>

#include "cloud/FingerprintAlgorithms.h"
#include "cloud/IDecoder.h"

class IFingerprinter {
public:
    virtual ~IFingerprinter();

    // Clears `fingerprints`, then fills one entry per name of `algorithms` (SDK names, taken in the
    // set's order) and returns true. False with the failure's code in `error` (also the event name
    // of its log record): "InvalidDecoder", "InvalidAlgorithm", "BadUserHandle",
    // "StartDecodeFailed", "AudioBeginFailed", "AudioWriteError", "DecodeEndFailure",
    // "IncompleteFingerprint", "WriteFingerprintFailed", "RetrieveDataFailed", "FingerprintInvalid";
    // `fingerprints` then holds what was made before. `decoder` must be idle, and is again after the
    // call unless ending the decoding failed.
    virtual bool Fingerprint(boost::shared_ptr<IDecoder> decoder, const std::wstring& path,
                             const std::set<std::string>& algorithms, std::map<std::string, std::string>& fingerprints,
                             std::string& error) = 0;
    // True exactly for "MicroFAPI-Q", "NanoFAPI-Q" and "Cantametrix-Q".
    virtual bool isValidAlgorithm(const std::string& name) const = 0;
};

// A fingerprinter with the process's SDK user; the SDK is set up on first use (GNSDKSingleton).
boost::shared_ptr<IFingerprinter> createFingerprinter();
