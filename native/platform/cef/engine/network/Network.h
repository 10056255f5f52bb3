// The network side of the engine in the browser process: start-up and shutdown (configuration,
// cookie store, the libcurl driver on TID_IO) and the CefURLRequests made in this process.
// Thread: networkStart/networkShutdown on TID_UI inside CefInitialize/CefShutdown; the rest as
// said.
#pragma once

#include "cef/cef_browser.h"
#include "cef/cef_types.h"
#include "cef/cef_urlrequest.h"

namespace cef_engine {

// The user agent and the cookie store's folder come from the engine's settings.
void networkStart(const CefSettings& settings);
// Cancels every load without further callbacks, stops the driver, writes the cookie store.
void networkShutdown();

// A CefURLRequest of the browser process, created on `thread`.
CefRefPtr<CefURLRequest> startBrowserUrlRequest(CefRefPtr<CefRequest> request,
                                                CefRefPtr<CefURLRequestClient> client, CefThreadId thread);

}  // namespace cef_engine
