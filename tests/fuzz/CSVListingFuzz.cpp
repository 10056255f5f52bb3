// Feeds arbitrary bytes to the remote library listing parser as a download arrives: the first
// byte sets the size of the chunks the rest is cut into, and the end of the stream comes as an
// empty chunk, as the scan's worker gives it. Whatever the text, the scanner stays within its
// block and scratch buffer, and the chunking changes nothing: the track maps, and whether a record
// had fields beyond the header, are those of the whole text parsed at once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "library/RemoteLibraryScanMetadataParse.h"

namespace {

using Parse = Vorlyn::RemoteLibraryScanMetadataParse;

// The maps of the chunks until one fails; whether one failed.
bool parseInChunks(const char* text, size_t size, size_t chunkSize, QVariantList& maps) {
    Parse parse;
    std::vector<char> chunk;
    for (size_t at = 0;; at += chunkSize) {
        const size_t count = at < size ? std::min(chunkSize, size - at) : 0;
        chunk.assign(text + std::min(at, size), text + std::min(at, size) + count);
        const int status = parse.parseChunk(chunk, static_cast<int>(count), &maps, count == 0);
        if (status == Parse::ExtraFields)
            return true;
        if (status != Parse::Complete && status != Parse::Unfinished)
            abort();
        if (count == 0)
            return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t chunkSize = data[0] % 64 + 1;
    const char* text = reinterpret_cast<const char*>(data + 1);
    QVariantList whole;
    QVariantList chunked;
    const bool wholeFailed = parseInChunks(text, size - 1, size, whole);
    const bool chunkedFailed = parseInChunks(text, size - 1, chunkSize, chunked);
    if (wholeFailed != chunkedFailed)
        abort();
    if (!wholeFailed && whole != chunked)
        abort();
    return 0;
}
