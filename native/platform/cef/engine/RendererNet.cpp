/*
 * Carries URL requests from the renderer to the browser process and the answers back. start()
 * numbers a request, files it in g_requests and sends UrlStart; rendererNetworkFrame finds it
 * again by that number and passes the answer on. The entry is removed on completion, cancellation,
 * a failed send or the end of the connection, so a late answer finds nothing and is ignored.
 * g_mutex guards the table, the counter and g_gone, since answers do not come in on the renderer
 * thread.
 */
#include "platform/cef/engine/RendererNet.h"

#include <map>
#include <mutex>

#include "platform/cef/cef_task.h"
#include "platform/cef/engine/EngineLog.h"
#include "platform/cef/engine/NetRequest.h"
#include "platform/cef/engine/RendererServices.h"
#include "platform/cef/engine/UrlRequestImpl.h"

namespace cef_engine {
namespace {

std::mutex g_mutex;
std::map<int, CefRefPtr<UrlRequestImpl>> g_requests;
int g_nextId = 1;
bool g_gone = false;

// Returns a counted reference, so the caller can use the request after the lock is gone. Finding
// and removing are one locked step: when a cancel and a completion meet, just one of them gets the
// request.
CefRefPtr<UrlRequestImpl> findRequest(int id, bool remove) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_requests.find(id);
    if (it == g_requests.end()) return nullptr;
    CefRefPtr<UrlRequestImpl> r = it->second;
    if (remove) g_requests.erase(it);
    return r;
}

CefRefPtr<CefURLRequest> start(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client, bool page,
                               int browserId, int64 frameId, cef_resource_type_t type) {
    if (!CefCurrentlyOn(TID_RENDERER)) return nullptr;
    CefRefPtr<UrlRequestImpl> impl = new UrlRequestImpl(copyRequest(request, true, type), client, TID_RENDERER);
    int id;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        id = g_nextId++;
        // Once the connection is gone nothing would empty the table again, so the request is not
        // filed.
        if (!g_gone) g_requests[id] = impl;
    }
    // Captures the number rather than the request, so the hook does not keep its own request
    // alive. A request already completed sends no UrlCancel.
    impl->setCancelHook([id] {
        if (findRequest(id, true)) rendererSendToBrowser(Kind::UrlCancel, ArgsBuilder().add(id).list());
    });
    bool sent = rendererSendToBrowser(Kind::UrlStart, ArgsBuilder()
                                                          .add(id)
                                                          .add(page)
                                                          .add(browserId)
                                                          .add(static_cast<double>(frameId))
                                                          .add(static_cast<int>(type))
                                                          .add(requestToList(request))
                                                          .list());
    if (!sent) {
        findRequest(id, true);
        impl->deliverComplete(ERR_FAILED);
    }
    return impl.get();
}

}  // namespace

CefRefPtr<CefURLRequest> rendererUrlRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client) {
    return start(request, client, false, 0, 0, RT_SUB_RESOURCE);
}

CefRefPtr<CefURLRequest> rendererPageRequest(CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                                             cef_resource_type_t type, CefRefPtr<CefURLRequestClient> client) {
    CefRefPtr<CefBrowser> browser = frame ? frame->GetBrowser() : nullptr;
    if (!frame || !frame->IsValid() || !browser) return nullptr;
    return start(request, client, true, browser->GetIdentifier(), frame->GetIdentifier(), type);
}

// True means the message was of a network kind, even if it was malformed or named an unknown
// request; false leaves it to the caller. A `break` leads to the error log at the end.
bool rendererNetworkFrame(Frame& frame) {
    CefListValue* a = frame.args.get();
    switch (frame.kind) {
    case Kind::UrlResponse: {
        ResponseData r;
        if (!hasShape(a, {VTYPE_INT, VTYPE_LIST, VTYPE_DOUBLE}) || !responseFromList(a->GetList(1).get(), r)) break;
        if (auto req = findRequest(a->GetInt(0), false)) req->deliverResponse(r, static_cast<int64>(a->GetDouble(2)));
        return true;
    }
    case Kind::UrlData: {
        if (!hasShape(a, {VTYPE_INT, VTYPE_BINARY})) break;
        if (auto req = findRequest(a->GetInt(0), false)) {
            CefRefPtr<CefBinaryValue> bin = a->GetBinary(1);
            std::string bytes(bin->GetSize(), '\0');
            if (!bytes.empty()) bin->GetData(&bytes[0], bytes.size(), 0);
            req->deliverData(std::move(bytes));
        }
        return true;
    }
    case Kind::UrlUpload:
        if (!hasShape(a, {VTYPE_INT, VTYPE_DOUBLE, VTYPE_DOUBLE})) break;
        if (auto req = findRequest(a->GetInt(0), false))
            req->deliverUploadProgress(static_cast<int64>(a->GetDouble(1)), static_cast<int64>(a->GetDouble(2)));
        return true;
    case Kind::UrlComplete:
        if (!hasShape(a, {VTYPE_INT, VTYPE_INT})) break;
        // Completion is the last message of a request, hence the removal.
        if (auto req = findRequest(a->GetInt(0), true)) req->deliverComplete(a->GetInt(1));
        return true;
    default: return false;
    }
    log(LOGSEVERITY_ERROR, std::string("malformed ") + kindName(frame.kind) + " from the browser dropped");
    return true;
}

void rendererNetworkGone() {
    std::map<int, CefRefPtr<UrlRequestImpl>> pending;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_gone = true;
        // Swapped out so the requests are completed without g_mutex held; a second call finds the
        // table empty.
        pending.swap(g_requests);
    }
    for (auto& p : pending) p.second->deliverComplete(ERR_FAILED);
}

}  // namespace cef_engine
