// URL requests of a renderer: carried out by the browser process over the process socket, with
// the client's callbacks on TID_RENDERER under the same delivery rules as in the browser. Page
// loads (a document's scripts, its XMLHttpRequests) use the same path and pass the browser's
// request handler first, with the frame's browser and frame. When the browser goes away, every
// request still running completes with UR_FAILED and ERR_FAILED.
// Thread: the request functions on TID_RENDERER; rendererRequestFrame on the channel's reader
// thread; rendererRequestsEnded from any thread.
#pragma once

#include "cef/cef_browser.h"
#include "cef/cef_urlrequest.h"
#include "cef/engine/wire/Frame.h"

namespace cef_engine {

CefRefPtr<CefURLRequest> rendererUrlRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client);
// A load of the page in `frame` (resource type RT_SCRIPT, RT_XHR, ...). Null when the frame is not
// usable.
CefRefPtr<CefURLRequest> rendererPageRequest(CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                                             cef_resource_type_t type, CefRefPtr<CefURLRequestClient> client);

// True when the frame was one of a URL request's (and was handled).
bool rendererRequestFrame(wire::Frame& frame);
// The browser went away: every request still running fails.
void rendererRequestsEnded();

}  // namespace cef_engine
