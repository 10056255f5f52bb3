/*
 * Throws through boost's serialization helper, the route the library's own archives take for their
 * failures.
 */
#include "Util/src/MalformedArchive.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/throw_exception.hpp>

namespace Vorlyn {

void throwMalformedArchive() {
    boost::serialization::throw_exception(
        boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
}

}  // namespace Vorlyn
