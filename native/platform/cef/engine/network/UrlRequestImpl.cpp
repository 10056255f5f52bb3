/*
 * Turns what the carrying side of a URL request reports into client callbacks on the thread the
 * request was made for. Upload progress, the response and body data go through post, which drops
 * them once the request is cancelled or completed. Body bytes collect under dataMutex_ and leave
 * in batches, while mutex_ guards the client, the response and the cancel hook. Cancel,
 * deliverComplete and abandon compete for finishing_, and the first to set it decides how the
 * request ends.
 */
#include "cef/engine/network/UrlRequestImpl.h"

#include <algorithm>

#include "cef/cef_url.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/runtime/Tasks.h"
#include "text/Ascii.h"

namespace cef_engine {
namespace {

// Emptied blocks kept for reuse: what a client that keeps up takes in one delivery.
constexpr size_t kSpareBlocks = 16;

// Credentials are not offered by this engine: the challenge's response is delivered as it is.
class RefusingAuthCallback : public CefAuthCallback {
public:
    void Continue(const CefString&, const CefString&) override {
        log(LOGSEVERITY_WARNING, "credentials for a URL request are not supported; the challenge stands");
    }
    void Cancel() override {}

private:
    IMPLEMENT_REFCOUNTING(RefusingAuthCallback);
};

}  // namespace

// Leaves *thread untouched when it returns false, so the result has to be tested before the id is
// used.
bool urlRequestThread(CefThreadId* thread) {
    for (CefThreadId id : {TID_UI, TID_IO, TID_FILE, TID_RENDERER}) {
        if (CefCurrentlyOn(id)) {
            *thread = id;
            return true;
        }
    }
    return false;
}

UrlRequestImpl::UrlRequestImpl(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client,
                               CefThreadId thread)
    : request_(request), thread_(thread), client_(client) {}

void UrlRequestImpl::setCancelHook(std::function<void()> hook) {
    MutexLock lock(mutex_);
    cancelHook_ = std::move(hook);
}

// Hands out a reference taken under the lock, so the client stays alive through a callback even if
// dropClient runs meanwhile; null once it was dropped.
CefRefPtr<CefURLRequestClient> UrlRequestImpl::GetClient() {
    MutexLock lock(mutex_);
    return client_;
}

CefRefPtr<CefResponse> UrlRequestImpl::GetResponse() {
    MutexLock lock(mutex_);
    return response_;
}

void UrlRequestImpl::Cancel() {
    if (finishing_.exchange(true)) return;  // completed, completing or cancelled already
    cancelled_ = true;
    // Set here as well as in complete, so that the getters report the cancellation at once, before
    // the posted completion runs.
    status_ = UR_CANCELED;
    error_ = ERR_ABORTED;
    std::function<void()> hook;
    {
        // The hook is swapped out here and run after the lock is released, so it may call methods
        // that take mutex_.
        MutexLock lock(mutex_);
        hook.swap(cancelHook_);
    }
    if (hook) hook();
    complete(UR_CANCELED, ERR_ABORTED);
}

void UrlRequestImpl::post(std::function<void(CefRefPtr<CefURLRequestClient>)> f) {
    CefRefPtr<UrlRequestImpl> self = this;
    postFunction(thread_, [self, f] {
        // Tested when the task runs, not when it is posted, so a callback queued before Cancel is
        // still dropped. completed_ is a plain bool, readable here because this is the creating
        // thread.
        if (self->cancelled_ || self->completed_) return;
        CefRefPtr<CefURLRequestClient> client = self->GetClient();
        if (client) f(client);
    });
}

void UrlRequestImpl::deliverUploadProgress(int64 current, int64 total) {
    if (!(request_->GetFlags() & UR_FLAG_REPORT_UPLOAD_PROGRESS)) return;
    CefRefPtr<UrlRequestImpl> self = this;
    post([self, current, total](CefRefPtr<CefURLRequestClient> c) {
        guardedCall("OnUploadProgress", [&] { c->OnUploadProgress(self.get(), current, total); });
    });
}

void UrlRequestImpl::deliverResponse(const ResponseData& data, int64 contentLength) {
    {
        MutexLock lock(mutex_);
        // Storing the response bypasses post, so it needs its own check for a cancelled request.
        if (cancelled_) return;
        response_ = ResponseImpl::of(data, true).get();
    }
    CefRefPtr<UrlRequestImpl> self = this;
    post([self, contentLength, data](CefRefPtr<CefURLRequestClient> c) {
        self->total_ = contentLength;
        bool challenge = false;
        std::string header = data.status == 407 ? "proxy-authenticate" : "www-authenticate";
        for (const auto& h : data.headers)
            if (Text::equalsIgnoringAsciiCase(h.first, header)) challenge = true;
        // The status needs its matching header to count as a challenge: a 407 that carries just
        // www-authenticate does not.
        if ((data.status == 401 || data.status == 407) && challenge) {
            CefURLParts parts;
            std::string host;
            int port = 0;
            if (CefParseURL(self->request_->GetURL(), parts)) {
                host = parts.host.ToString();
                // Without an explicit port, https gives 443 and any other scheme 80; with one,
                // such as 8443, that number is passed on.
                port = parts.port.empty() ? (parts.scheme.ToString() == "https" ? 443 : 80) : atoi(parts.port.ToString().c_str());
            }
            CefRefPtr<CefAuthCallback> cb = new RefusingAuthCallback;
            guardedCall("GetAuthCredentials",
                        [&] { c->GetAuthCredentials(data.status == 407, host, port, CefString(), CefString(), cb); });
        }
    });
}

void UrlRequestImpl::deliverData(const char* data, size_t size) {
    {
        MutexLock lock(dataMutex_);
        if (!(request_->GetFlags() & UR_FLAG_NO_DOWNLOAD_DATA)) gather(data, size);
        gatheredBytes_ += size;
        // Whatever is pending takes everything gathered by the time it runs, these bytes included,
        // so no second task is needed.
        if (turnFlushPosted_ || deliveryPosted_) return;
        turnFlushPosted_ = true;
    }
    // What else the network reads in this turn joins these bytes before the creating thread is
    // woken for them: one wake-up per turn, not per block.
    CefRefPtr<UrlRequestImpl> self = this;
    const auto flush = [self] {
        MutexLock lock(self->dataMutex_);
        self->turnFlushPosted_ = false;
        self->scheduleDelivery();
    };
    // When the task cannot be posted, the flush runs right here. It locks dataMutex_ itself, so
    // the block above has to end first.
    if (!postFunction(TID_IO, flush)) flush();
}

void UrlRequestImpl::gather(const char* data, size_t size) {
    while (size > 0) {
        // A block taken over whole may exceed kGatherBlock; testing with >= keeps the subtraction
        // below from wrapping around. From empty, 300000 bytes fill one block of 262144 and put
        // 37856 in a second.
        if (gathered_.empty() || gathered_.back().size() >= kGatherBlock) {
            std::string block;
            if (spare_.empty()) {
                block.reserve(kGatherBlock);
            } else {
                block.swap(spare_.back());
                spare_.pop_back();
            }
            gathered_.push_back(std::move(block));
        }
        std::string& block = gathered_.back();
        const size_t n = std::min(size, kGatherBlock - block.size());
        block.append(data, n);
        data += n;
        size -= n;
    }
}

void UrlRequestImpl::deliverData(std::string block) {
    // Read before the move below, which leaves the block's size unspecified.
    const size_t size = block.size();
    MutexLock lock(dataMutex_);
    if (!(request_->GetFlags() & UR_FLAG_NO_DOWNLOAD_DATA) && size > 0) gathered_.push_back(std::move(block));
    gatheredBytes_ += size;
    scheduleDelivery();
}

// deliveryPosted_ stays set until deliverGathered takes the bytes under the same lock, so later
// bytes join the queued delivery instead of posting another.
void UrlRequestImpl::scheduleDelivery() {
    if (deliveryPosted_ || gatheredBytes_ == 0) return;
    deliveryPosted_ = true;
    CefRefPtr<UrlRequestImpl> self = this;
    post([self](CefRefPtr<CefURLRequestClient> c) { self->deliverGathered(c); });
}

void UrlRequestImpl::deliverGathered(CefRefPtr<CefURLRequestClient> c) {
    std::vector<std::string> blocks;
    size_t bytes;
    {
        // Held just for the swap, so the network can go on gathering while the client's callbacks
        // run.
        MutexLock lock(dataMutex_);
        blocks.swap(gathered_);
        bytes = gatheredBytes_;
        gatheredBytes_ = 0;
        deliveryPosted_ = false;
    }
    if (blocks.empty()) {
        // Counted only: the client wants no data.
        received_ += static_cast<int64>(bytes);
        if (!cancelled_ && !completed_)
            guardedCall("OnDownloadProgress", [&] { c->OnDownloadProgress(this, received_, total_); });
        return;
    }
    for (const std::string& block : blocks) {
        // The client may call Cancel inside either callback, so the state is tested again before
        // each one.
        if (cancelled_ || completed_) break;
        received_ += static_cast<int64>(block.size());
        guardedCall("OnDownloadData", [&] { c->OnDownloadData(this, block.data(), block.size()); });
        if (cancelled_ || completed_) break;
        guardedCall("OnDownloadProgress", [&] { c->OnDownloadProgress(this, received_, total_); });
    }
    // A few emptied blocks serve the next deliveries, so a long body does not take new memory for
    // each; the rest go back to the allocator.
    MutexLock lock(dataMutex_);
    for (std::string& block : blocks) {
        // Blocks handed over by the carrying side can have another capacity; keeping exact matches
        // lets gather fill a spare without reallocating.
        if (spare_.size() >= kSpareBlocks || block.capacity() != kGatherBlock) continue;
        block.clear();
        spare_.push_back(std::move(block));
    }
}

void UrlRequestImpl::deliverComplete(int error) {
    {
        // Bytes still waiting for their turn's end go first.
        MutexLock lock(dataMutex_);
        // Posted to the same thread ahead of the completion, because data that ran after it would
        // be dropped by post.
        scheduleDelivery();
    }
    if (finishing_.exchange(true)) return;
    complete(error ? UR_FAILED : UR_SUCCESS, error);
}

void UrlRequestImpl::dropClient() {
    // Declared before the lock, so it is destroyed after it: if this was the last reference, the
    // client's destructor runs without mutex_ held.
    CefRefPtr<CefURLRequestClient> client;
    MutexLock lock(mutex_);
    client.swap(client_);
}

void UrlRequestImpl::abandon() {
    // The carrying side ended without a report (shutdown): the client goes, nothing is delivered.
    if (!finishing_.exchange(true)) dropClient();
}

namespace {

// The completion task; when it is dropped unrun (shutdown) the client is still released.
struct Completion {
    CefRefPtr<UrlRequestImpl> request;
    std::function<void()> run;
    bool ran = false;
    ~Completion() {
        if (!ran) request->dropClient();
    }
};

}  // namespace

void UrlRequestImpl::complete(Status status, int error) {
    CefRefPtr<UrlRequestImpl> self = this;
    // Shared because std::function may copy the task: with a copy of its own, each would have a
    // separate ran flag and a destructor that drops the client.
    auto c = std::make_shared<Completion>();
    c->request = self;
    c->run = [self, status, error] {
        if (self->completed_) return;
        self->completed_ = true;
        self->status_ = status;
        self->error_ = error;
        CefRefPtr<CefURLRequestClient> client = self->GetClient();
        if (client) guardedCall("OnRequestComplete", [&] { client->OnRequestComplete(self.get()); });
        // Released once the completion has returned.
        self->dropClient();
    };
    postFunction(thread_, [c] {
        c->ran = true;
        c->run();
        // Frees the closure's reference to the request as soon as it has run.
        c->run = nullptr;
    });
}

}  // namespace cef_engine
