// A load's outcome taken as a whole, and the documents answered without any request: about:blank,
// data: and file: URLs (a CefURLRequest of a data: URL is answered from here).
// Thread: any; stateless.
#pragma once

#include <string>

namespace cef_engine {

struct DocumentResult {
    int error = 0;  // a cef_errorcode_t; 0 when a response arrived (any HTTP status)
    int status = 200;
    std::string mimeType;
    std::string charset;  // empty when the answer names none
    std::string body;
    // The Content-Type as sent to a renderer: the mime type, with its charset when there is one.
    std::string contentType() const { return charset.empty() ? mimeType : mimeType + "; charset=" + charset; }
};

// about:blank, data: and file: documents; false when the URL has none of these schemes.
bool loadBuiltInDocument(const std::string& url, DocumentResult& result);

}  // namespace cef_engine
