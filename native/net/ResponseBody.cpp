/*
 * Serves a body held in memory piece by piece and rewrites the received headers to fit it.
 */
#include "net/ResponseBody.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <cstring>

namespace Vorlyn {

bool readResponseBody(const char* body, size_t size, int64& offset, void* dataOut, int bytesToRead, int& bytesRead) {
    const int64 left = static_cast<int64>(size) - offset;
    // The smaller of request and remainder, never below zero: with size 10, offset 8 and 4 bytes
    // asked, 2 are copied and the offset becomes 10; the next call copies none and returns false.
    const int count = static_cast<int>(std::max<int64>(0, std::min<int64>(bytesToRead, left)));
    if (count > 0)
        std::memcpy(dataOut, body + offset, static_cast<size_t>(count));
    offset += count;
    bytesRead = count;
    return count > 0;
}

CefResponse::HeaderMap headersForServedBody(const CefResponse::HeaderMap& received, size_t bodySize) {
    CefResponse::HeaderMap headers;
    for (const auto& header : received) {
        std::string name = header.first.ToString();
        // The unsigned char parameter matters: tolower is undefined for negative values.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (name != "content-length" && name != "content-encoding" && name != "transfer-encoding")
            headers.insert(header);
    }
    headers.emplace("Content-Length", std::to_string(bodySize));
    return headers;
}

}  // namespace Vorlyn
