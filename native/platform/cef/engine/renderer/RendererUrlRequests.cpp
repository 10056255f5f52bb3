/*
 * Keeps the renderer's URL requests by id while the browser process carries them out.
 * rendererUrlRequest registers a request and sends its start; rendererRequestFrame hands the
 * frames that come back to the request they name. An entry leaves the table on completion,
 * cancellation, a failed start or the loss of the browser, and frames for it are then swallowed.
 * The table is shared between threads under g_requestsMutex, which is released before anything is
 * delivered.
 */
#include "cef/engine/renderer/RendererUrlRequests.h"

#include <map>
#include <mutex>

#include "cef/cef_task.h"
#include "cef/engine/network/RequestImpl.h"
#include "cef/engine/network/UrlRequestImpl.h"
#include "cef/engine/renderer/RendererProcess.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/wire/Messages.h"

namespace cef_engine {
namespace {

std::mutex g_requestsMutex;
std::map<int, CefRefPtr<UrlRequestImpl>> g_requests;
int g_nextId = 1;
// Never set back: requests made after the browser has gone are not registered.
bool g_gone = false;

// Returns a reference of its own, so the request can be used after the unlock. With remove set,
// only one of several competing callers gets the request.
CefRefPtr<UrlRequestImpl> findRequest(int id, bool remove) {
    std::lock_guard<std::mutex> lock(g_requestsMutex);
    auto it = g_requests.find(id);
    if (it == g_requests.end()) return nullptr;
    CefRefPtr<UrlRequestImpl> r = it->second;
    if (remove) g_requests.erase(it);
    return r;
}

}  // namespace

CefRefPtr<CefURLRequest> rendererUrlRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client) {
    if (!CefCurrentlyOn(TID_RENDERER)) return nullptr;
    CefRefPtr<UrlRequestImpl> impl = new UrlRequestImpl(copyRequest(request, true, RT_SUB_RESOURCE), client, TID_RENDERER);
    int id;
    {
        std::lock_guard<std::mutex> lock(g_requestsMutex);
        id = g_nextId++;
        if (!g_gone) g_requests[id] = impl;
    }
    // Holds the id and not the request, so the hook does not keep its own owner alive. UrlCancel
    // is sent only if the request was still registered.
    impl->setCancelHook([id] {
        RendererProcess* process = RendererProcess::current();
        if (findRequest(id, true) && process) process->send(wire::UrlCancel{id});
    });
    RendererProcess* process = RendererProcess::current();
    // Registered above before this send, as the first response can reach the reader thread before
    // send returns.
    bool sent = process && process->send(wire::UrlStart{id, requestData(request)});
    if (!sent) {
        findRequest(id, true);
        impl->deliverComplete(ERR_FAILED);
    }
    return impl.get();
}

bool rendererRequestFrame(wire::Frame& frame) {
    wire::UrlResponse response;
    wire::UrlData data;
    wire::UrlUpload upload;
    wire::UrlComplete complete;
    switch (frame.kind) {
    case wire::Kind::UrlResponse:
        if (!wire::decodeMessage(frame, response)) break;
        // An unknown id is no error, since the request may have been cancelled while the frame was
        // on its way.
        if (auto req = findRequest(response.requestId, false))
            req->deliverResponse(responseFrom(response.response), response.contentLength);
        return true;
    case wire::Kind::UrlData:
        if (!wire::decodeMessage(frame, data)) break;
        if (auto req = findRequest(data.requestId, false)) req->deliverData(std::move(data.bytes));
        return true;
    case wire::Kind::UrlUpload:
        if (!wire::decodeMessage(frame, upload)) break;
        if (auto req = findRequest(upload.requestId, false)) req->deliverUploadProgress(upload.current, upload.total);
        return true;
    case wire::Kind::UrlComplete:
        if (!wire::decodeMessage(frame, complete)) break;
        // Removed before the delivery, so a later frame or cancel for this id finds nothing.
        if (auto req = findRequest(complete.requestId, true)) req->deliverComplete(complete.error);
        return true;
    default: return false;
    }
    log(LOGSEVERITY_ERROR, std::string("malformed ") + wire::kindName(frame.kind) + " from the browser dropped");
    // Still true: the frame was a URL request's, and must not be tried as another kind by the
    // caller.
    return true;
}

void rendererRequestsEnded() {
    std::map<int, CefRefPtr<UrlRequestImpl>> pending;
    {
        std::lock_guard<std::mutex> lock(g_requestsMutex);
        g_gone = true;
        // Swapped out under the lock and completed after it, because a completion that led back to
        // findRequest would lock the same mutex again.
        pending.swap(g_requests);
    }
    for (auto& p : pending) p.second->deliverComplete(ERR_FAILED);
}

}  // namespace cef_engine
