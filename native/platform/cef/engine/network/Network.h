// The network side of the engine in the browser process: start-up and shutdown (configuration,
// cookie store, the libcurl driver on TID_IO), the CefURLRequests made in this process, and frame
// documents loaded through the request handler, the scheme handler factories and the network.
// Thread: networkStart/networkShutdown on TID_UI inside CefInitialize/CefShutdown; the rest as
// said.
#pragma once

#include "cef/cef_browser.h"
#include "cef/cef_urlrequest.h"
#include "cef/engine/network/BuiltInDocuments.h"

namespace cef_engine {

struct BrowserContext;

void networkStart(BrowserContext& ctx);
// Cancels every load without further callbacks, stops the driver, writes the cookie store.
void networkShutdown();

// TID_IO: the document of a navigation of `frame` (main or child) through the page pipeline;
// about:blank, data: and file: documents unfiltered. `referrer` is the parent document's URL for a
// child frame, else empty. `done` runs once, on TID_IO.
void loadFrameDocument(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& url,
                       const std::string& referrer, DocumentDone done);

// A CefURLRequest of the browser process, created on `thread`.
CefRefPtr<CefURLRequest> startBrowserUrlRequest(CefRefPtr<CefRequest> request,
                                                CefRefPtr<CefURLRequestClient> client, CefThreadId thread);

}  // namespace cef_engine
