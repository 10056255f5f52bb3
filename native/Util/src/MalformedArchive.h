#pragma once
// The one failure our bounded archive readers throw for input they refuse (a length or count the
// bytes cannot hold, input that ends early, a flag that is neither 0 nor 1): boost's own
// input_stream_error, so that callers catch it as they catch the library's failures.
// Thread: any; no state.

namespace Vorlyn {

// Throws boost::archive::archive_exception(input_stream_error).
[[noreturn]] void throwMalformedArchive();

}  // namespace Vorlyn
