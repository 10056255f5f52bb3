/*
 * Runs a renderer's URL requests as loads. A start frame is decoded and posted to TID_IO, where
 * startRendererLoad() starts a Load with a RendererSink that sends progress, response, data and
 * completion back under the same request id. A map used on TID_IO finds the running load again for
 * a cancel frame or when the renderer ends. A cancel relies on TID_IO running tasks in the order
 * they were posted, so that its start has run before it.
 */
#include "cef/engine/browser/RendererRequests.h"

#include <map>

#include "cef/engine/browser/RendererHost.h"
#include "cef/engine/network/Load.h"
#include "cef/engine/network/RequestImpl.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/Tasks.h"
#include "cef/engine/wire/Messages.h"

namespace cef_engine {
namespace {

// The loads a renderer asked for, by renderer and request id (TID_IO only).
typedef std::pair<const RendererHost*, int> RendererKey;
// The weak entries let a load be found without keeping it alive. The map itself is never
// destroyed, so program exit runs no destructor on it.
std::map<RendererKey, std::weak_ptr<Load>>& rendererLoads() {
    static auto* m = new std::map<RendererKey, std::weak_ptr<Load>>;
    return *m;
}

// Reports a load back to the renderer that asked for it.
class RendererSink : public LoadSink {
public:
    RendererSink(std::weak_ptr<RendererHost> host, RendererKey key) : host_(std::move(host)), key_(key) {}
    void onUploadProgress(int64 current, int64 total) override { send(wire::UrlUpload{key_.second, current, total}); }
    void onResponse(const ResponseData& r, int64 length) override {
        send(wire::UrlResponse{key_.second, responseLines(r), length});
    }
    void onData(const char* data, size_t size) override { send(wire::UrlData{key_.second, wire::Bytes(data, size)}); }
    void onComplete(int error) override {
        // The entry goes before the renderer hears of the end, so a new request under the same id
        // cannot lose its own entry.
        rendererLoads().erase(key_);
        send(wire::UrlComplete{key_.second, static_cast<ErrorCode>(error)});
    }

private:
    template <class M>
    void send(const M& message) {
        if (auto h = host_.lock()) h->send(message);
    }
    std::weak_ptr<RendererHost> host_;
    RendererKey key_;
};

void startRendererLoad(std::weak_ptr<RendererHost> host, int requestId, CefRefPtr<CefRequest> request) {
    RendererKey key(host.lock().get(), requestId);
    // The renderer can be gone by the time the task runs; then there is no one to report to.
    if (!key.first) return;
    LoadParams params;
    params.request = request;
    params.cookies = (request->GetFlags() & UR_FLAG_ALLOW_COOKIES) != 0;
    std::shared_ptr<Load> load = Load::start(std::move(params), std::make_shared<RendererSink>(host, key));
    // A load can finish inside start(), when onComplete() has already done its erase; storing it
    // then would leave an entry behind.
    if (!load->finished()) rendererLoads()[key] = load;
}

void onUrlStart(const std::shared_ptr<RendererHost>& host, const wire::Frame& frame) {
    wire::UrlStart start;
    if (!wire::decodeMessage(frame, start)) {
        // The renderer's request still waits for its completion.
        int id = wire::firstIdOf(frame);
        log(LOGSEVERITY_ERROR, "malformed URL request " + std::to_string(id) + " from the renderer dropped");
        // A negative id gives no request to answer.
        if (id >= 0) host->send(wire::UrlComplete{id, ERR_INVALID_ARGUMENT});
        return;
    }
    CefRefPtr<CefRequest> request = requestFrom(start.request, RT_SUB_RESOURCE);
    std::weak_ptr<RendererHost> weak = host;
    const int requestId = start.requestId;
    postFunction(TID_IO, [weak, requestId, request] { startRendererLoad(weak, requestId, request); });
}

void onUrlCancel(const std::shared_ptr<RendererHost>& host, const wire::UrlCancel& cancel) {
    RendererKey key(host.get(), cancel.requestId);
    postFunction(TID_IO, [key] {
        auto it = rendererLoads().find(key);
        if (it == rendererLoads().end()) return;
        std::shared_ptr<Load> load = it->second.lock();
        // Erased before cancel(): a completion reported from inside it erases the same key, which
        // would make the iterator invalid.
        rendererLoads().erase(it);
        if (load) load->cancel();
    });
}

}  // namespace

bool isRendererRequestFrame(wire::Kind kind) {
    return kind == wire::Kind::UrlStart || kind == wire::Kind::UrlCancel;
}

void handleRendererRequestFrame(const std::shared_ptr<RendererHost>& host, wire::Frame& frame) {
    wire::UrlCancel cancel;
    if (frame.kind == wire::Kind::UrlStart) {
        onUrlStart(host, frame);
    } else if (wire::decodeMessage(frame, cancel)) {
        onUrlCancel(host, cancel);
    } else {
        log(LOGSEVERITY_ERROR, std::string("malformed ") + wire::kindName(frame.kind) + " from the renderer dropped");
    }
}

void rendererRequestsGone(const RendererHost* host) {
    // The pointer is only compared with the keys, so the host may be gone when the task runs.
    postFunction(TID_IO, [host] {
        auto& loads = rendererLoads();
        // Collected first: a cancel() that completes at once erases from the map, which must not
        // happen during the walk.
        std::vector<std::shared_ptr<Load>> cancel;
        for (auto it = loads.begin(); it != loads.end();) {
            if (it->first.first == host) {
                if (auto l = it->second.lock()) cancel.push_back(l);
                it = loads.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& l : cancel) l->cancel();
    });
}

void forgetRendererRequests() { rendererLoads().clear(); }

}  // namespace cef_engine
