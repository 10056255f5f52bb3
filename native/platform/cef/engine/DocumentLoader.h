// Loads the document of a frame navigation, and the page's own loads (scripts, images, child
// documents), in the browser process, on TID_IO. The network layer
// installs itself here to serve http(s) and custom schemes; without it, about:blank, data: and
// file: URLs are served and every other scheme fails with ERR_UNKNOWN_URL_SCHEME.
// Thread: load() on TID_IO; `done` may be called from any thread, exactly once.
#pragma once

#include <functional>
#include <string>

#include "platform/cef/cef_browser.h"
#include "platform/cef/cef_request.h"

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

typedef std::function<void(DocumentResult)> DocumentDone;
typedef std::function<void(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>, DocumentDone)>
    DocumentLoaderFn;

// Replaces the loader for the schemes it serves; it falls back to loadBuiltInDocument itself.
void setDocumentLoader(DocumentLoaderFn loader);
// The loader used when none was set above: the network, while it runs.
void setDefaultDocumentLoader(DocumentLoaderFn loader);
void loadDocument(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                  DocumentDone done);
// about:blank, data: and file: documents; false when the URL has none of these schemes.
bool loadBuiltInDocument(const std::string& url, DocumentResult& result);

}  // namespace cef_engine
