// The client-facing side of a CefURLRequest in either process: it keeps the request as sent, the
// status, the error and the response, and turns what the carrying side reports into client
// callbacks on the creating thread under the delivery rules (posted tasks only; nothing after
// Cancel but one cancelled completion; exactly one completion, last; the client released after
// it). The carrying side is the browser's IO loads or, in a renderer, the browser process.
// Thread: the CefURLRequest getters and Cancel from any thread; deliver* from any thread, the
// network's data from TID_IO.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cef/cef_urlrequest.h"
#include "cef/engine/network/ResponseImpl.h"
#include "cef/engine/runtime/Mutex.h"

namespace cef_engine {

class UrlRequestImpl : public CefURLRequest {
public:
    UrlRequestImpl(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client, CefThreadId thread);

    CefRefPtr<CefRequest> GetRequest() override { return request_; }
    CefRefPtr<CefURLRequestClient> GetClient() override;
    Status GetRequestStatus() override { return static_cast<Status>(status_.load()); }
    ErrorCode GetRequestError() override { return static_cast<ErrorCode>(error_.load()); }
    CefRefPtr<CefResponse> GetResponse() override;
    void Cancel() override;

    // How Cancel reaches the carrying side; set before the request is handed out.
    void setCancelHook(std::function<void()> hook);
    bool cancelled() const { return cancelled_; }
    CefThreadId thread() const { return thread_; }

    void deliverUploadProgress(int64 current, int64 total);
    void deliverResponse(const ResponseData& response, int64 contentLength);
    // Body bytes gather until the creating thread takes them: each delivery hands the client
    // everything that arrived since the last one, in blocks of at most kGatherBlock bytes, each
    // followed by the progress. From TID_IO, whose current turn ends before the delivery is posted.
    void deliverData(const char* data, size_t size);
    // A block the carrying side gives up: taken over without a copy, delivered as it is.
    void deliverData(std::string block);
    void deliverComplete(int error);
    // The carrying side went away without a completion (shutdown): the client is released.
    void abandon();
    void dropClient();

private:
    // Runs `f` on the creating thread unless the request was cancelled or completed by then.
    void post(std::function<void(CefRefPtr<CefURLRequestClient>)> f);
    void complete(Status status, int error);
    // Posts the delivery of the gathered bytes unless one is posted already.
    void scheduleDelivery() REQUIRES(dataMutex_);
    // Fixed blocks, reused, rather than one buffer that grows: a client that falls behind a fast
    // transfer would otherwise have the network copy everything gathered into ever larger fresh
    // memory, whose first touch costs a page fault per page.
    static constexpr size_t kGatherBlock = 256 * 1024;
    // Copies the bytes to the end of the gathered blocks.
    void gather(const char* data, size_t size) REQUIRES(dataMutex_);
    // The creating thread's delivery of whatever gathered.
    void deliverGathered(CefRefPtr<CefURLRequestClient> client);

    CefRefPtr<CefRequest> request_;
    const CefThreadId thread_;
    Mutex mutex_;
    CefRefPtr<CefURLRequestClient> client_ GUARDED_BY(mutex_);
    CefRefPtr<CefResponse> response_ GUARDED_BY(mutex_);
    std::function<void()> cancelHook_ GUARDED_BY(mutex_);
    // Bytes not yet delivered, in arrival order (none kept when the client wants no data, only
    // counted), and emptied blocks of earlier deliveries, kept for the next ones' bytes.
    Mutex dataMutex_;
    std::vector<std::string> gathered_ GUARDED_BY(dataMutex_);
    size_t gatheredBytes_ GUARDED_BY(dataMutex_) = 0;
    std::vector<std::string> spare_ GUARDED_BY(dataMutex_);
    bool deliveryPosted_ GUARDED_BY(dataMutex_) = false;
    bool turnFlushPosted_ GUARDED_BY(dataMutex_) = false;
    std::atomic<int> status_{UR_IO_PENDING};
    std::atomic<int> error_{0};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finishing_{false};
    // Creating thread only.
    bool completed_ = false;
    int64 received_ = 0;
    int64 total_ = -1;
    IMPLEMENT_REFCOUNTING(UrlRequestImpl);
};

// True on a thread where a CefURLRequest may be made in this process.
bool urlRequestThread(CefThreadId* thread);

}  // namespace cef_engine
