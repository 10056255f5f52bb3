// Feeds arbitrary text to the document of a data: URL, as a page or a frame would name it: the
// media type and charset before the comma, percent escapes, and base64 when the URL says so.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cef/engine/network/BuiltInDocuments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string url = "data:" + std::string(reinterpret_cast<const char*>(data), size);
    cef_engine::DocumentResult result;
    if (!cef_engine::loadBuiltInDocument(url, result)) abort();
    if (result.error == 0 && result.mimeType.empty()) abort();
    result.contentType();
    return 0;
}
