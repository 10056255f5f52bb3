/*
 * Starts and stops the network layer and launches native URL requests on the IO thread. A request
 * is tied to its load by a sink that forwards the load's reports, and by a cancel hook that
 * reaches the load through a weak pointer.
 */
#include "cef/engine/network/Network.h"

#include <future>

#include "cef/engine/network/CookieStore.h"
#include "cef/engine/network/CurlDriver.h"
#include "cef/engine/network/Load.h"
#include "cef/engine/network/NetConfig.h"
#include "cef/engine/network/RequestImpl.h"
#include "cef/engine/network/UrlRequestImpl.h"
#include "cef/engine/runtime/Tasks.h"

namespace cef_engine {
namespace {

// Reports a load to a CefURLRequest of this process.
class UrlRequestSink : public LoadSink {
public:
    explicit UrlRequestSink(CefRefPtr<UrlRequestImpl> request) : request_(request) {}
    // Runs when the load lets go of its sink, also after a cancel, where onComplete was not
    // called.
    ~UrlRequestSink() override { request_->abandon(); }
    void onUploadProgress(int64 current, int64 total) override { request_->deliverUploadProgress(current, total); }
    void onResponse(const ResponseData& r, int64 length) override { request_->deliverResponse(r, length); }
    void onData(const char* data, size_t size) override { request_->deliverData(data, size); }
    void onComplete(int error) override { request_->deliverComplete(error); }

private:
    CefRefPtr<UrlRequestImpl> request_;
};

}  // namespace

void networkStart(const CefSettings& settings) {
    NetConfig config = netConfigFromCommandLine();
    config.userAgent = settings.user_agent.ToString();
    // Published before the driver's start-up is posted, so that task already finds the
    // configuration.
    setNetConfig(config);
    CookieStore::instance().open(settings.cache_path.ToString());
    postFunction(TID_IO, [] { CurlDriver::startUp(); });
}

void networkShutdown() {
    auto stopped = std::make_shared<std::promise<void>>();
    std::future<void> done = stopped->get_future();
    // The promise is shared with the task, and the calling thread blocks until the IO thread has
    // stopped everything. Loads are cancelled before the driver they run on is shut down.
    bool posted = postFunction(TID_IO, [stopped] {
        Load::cancelAll();
        Load::setUrlRequestHandler(nullptr);
        CurlDriver::shutdown();
        stopped->set_value();
    });
    // If the task was not posted nobody would fulfil the promise, so waiting would hang.
    if (posted) done.wait();
    // Written out before clear().
    CookieStore::instance().flush();
    CookieStore::instance().clear();
}

CefRefPtr<CefURLRequest> startBrowserUrlRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client,
                                                CefThreadId thread) {
    CefRefPtr<UrlRequestImpl> impl = new UrlRequestImpl(copyRequest(request, true), client, thread);
    // The load gets a copy of its own because redirects rewrite it; the copy held by the request
    // object is not touched by that.
    CefRefPtr<CefRequest> sent = copyRequest(request, false);
    // Filled and read only in tasks on TID_IO, so it needs no lock. Being weak, it does not
    // prolong the load's life.
    auto holder = std::make_shared<std::weak_ptr<Load>>();
    impl->setCancelHook([holder] {
        postFunction(TID_IO, [holder] {
            if (auto load = holder->lock()) load->cancel();
        });
    });
    bool posted = postFunction(TID_IO, [impl, sent, holder] {
        // Covers a cancel that came before the load existed, when the hook's task found the holder
        // empty.
        if (impl->cancelled()) return;
        LoadParams params;
        params.request = sent;
        params.cookies = (sent->GetFlags() & UR_FLAG_ALLOW_COOKIES) != 0;
        *holder = Load::start(std::move(params), std::make_shared<UrlRequestSink>(impl));
    });
    if (!posted) return nullptr;
    return impl.get();
}

}  // namespace cef_engine
