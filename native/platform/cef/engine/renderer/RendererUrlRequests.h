// URL requests of a renderer: carried out by the browser process over the process socket, with
// the client's callbacks on TID_RENDERER under the same delivery rules as in the browser. When the
// browser goes away, every request still running completes with UR_FAILED and ERR_FAILED.
// Thread: the request functions on TID_RENDERER; rendererRequestFrame on the channel's reader
// thread; rendererRequestsEnded from any thread.
#pragma once

#include "cef/cef_urlrequest.h"
#include "cef/engine/wire/Frame.h"

namespace cef_engine {

CefRefPtr<CefURLRequest> rendererUrlRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client);

// True when the frame was one of a URL request's (and was handled).
bool rendererRequestFrame(wire::Frame& frame);
// The browser went away: every request still running fails.
void rendererRequestsEnded();

}  // namespace cef_engine
