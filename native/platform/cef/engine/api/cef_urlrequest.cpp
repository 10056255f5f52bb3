/*
 * Starts a URL request along the path that fits the calling thread: renderer requests go to
 * rendererUrlRequest, while other engine threads need a running browser context. Setting the
 * URL-request handler needs that context too.
 */
#include "cef/cef_urlrequest.h"

#include "cef/engine/browser/BrowserContext.h"
#include "cef/engine/network/Load.h"
#include "cef/engine/network/Network.h"
#include "cef/engine/renderer/RendererUrlRequests.h"
#include "cef/engine/network/UrlRequestImpl.h"
#include "cef/engine/runtime/EngineLog.h"

CefRefPtr<CefURLRequest> CefURLRequest::Create(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client) {
    using namespace cef_engine;
    CefThreadId thread;
    // A null argument skips the call that fills thread, which has no initial value; the return
    // below keeps it from being read.
    if (!request || !client || !urlRequestThread(&thread)) {
        log(LOGSEVERITY_ERROR, "CefURLRequest::Create refused: no request or client, or not on an engine thread");
        return nullptr;
    }
    // Decided before the browserContext() test, as a renderer's request does not depend on the
    // browser process's state.
    if (thread == TID_RENDERER) return rendererUrlRequest(request, client);
    if (!browserContext()) return nullptr;
    return startBrowserUrlRequest(request, client, thread);
}

bool CefSetURLRequestHandler(CefRefPtr<CefRequestHandler> handler) {
    using namespace cef_engine;
    if (!browserContext()) {
        log(LOGSEVERITY_ERROR, "URL-request handler refused: the engine is not running here");
        return false;
    }
    Load::setUrlRequestHandler(handler);
    return true;
}
