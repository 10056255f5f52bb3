/*
 * Checks the arguments and the calling thread, then starts the request through the renderer's or
 * the browser's implementation.
 */
#include "platform/cef/cef_urlrequest.h"

#include "platform/cef/engine/BrowserContext.h"
#include "platform/cef/engine/EngineLog.h"
#include "platform/cef/engine/Network.h"
#include "platform/cef/engine/RendererNet.h"
#include "platform/cef/engine/UrlRequestImpl.h"

CefRefPtr<CefURLRequest> CefURLRequest::Create(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client) {
    using namespace cef_engine;
    CefThreadId thread;
    if (!request || !client || !urlRequestThread(&thread)) {
        log(LOGSEVERITY_ERROR, "CefURLRequest::Create refused: no request or client, or not on an engine thread");
        return nullptr;
    }
    if (thread == TID_RENDERER) return rendererUrlRequest(request, client);
    // This applies to browser threads only, as renderer requests have already left; unlike the
    // refusal above, it logs nothing.
    if (!browserContext()) return nullptr;
    return startBrowserUrlRequest(request, client, thread);
}
