#pragma once
// One web request the native side sends on its own behalf, over the engine's URL request: a
// request id for the logs, the collected body, statistics over every attempt, a retry policy
// that decides whether a failed attempt goes out again, and one final report to its client.
// Every failed attempt is logged ("URLRequestFailure", WARNING), every retry too
// ("URLRequestRetry", INFO).
// A body may be bounded: once more than the bound arrives (or its "Content-Length" announces
// more), the transfer is cancelled there and then, the rest never read, the refusal logged in one
// line ("URLRequestBodyTooLarge", ERROR), and the client told ERR_FILE_TOO_BIG with an empty body;
// it is not sent again, as the same answer would come back. A retry sends the same CefRequest again: URL, method, headers (a
// signature included) and body.
//
// Ownership: the creator holds the reference createURLRequest returns; the engine's transfer
// holds one while it runs and a waiting retry holds one, so the request never dies under either.
// The request holds its client until it reports or is cancelled; a client that keeps its request
// forms a cycle that the report or cancel breaks.
//
// Thread: each attempt reports on the thread it was started on: the creating thread first, the
// policy's thread for retries (see URLRequestClient). cancel may be called from any thread; once
// it has returned nothing reaches the client and no further attempt starts.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "net/RetryPolicy.h"
#include "net/URLRequestClient.h"
#include "net/UrlRequestStats.h"
#include "platform/cef/cef_urlrequest.h"

namespace Vorlyn {

class URLRequest : public CefURLRequestClient {
public:
    // No bound on the body.
    static constexpr size_t kUnboundedBody = SIZE_MAX;

    // Does not start it; createURLRequest does. Takes the policy, which serves this request only.
    URLRequest(CefRefPtr<CefRequest> request, CefRefPtr<URLRequestClient> client, RetryPolicy* policy,
               size_t maxBodyBytes = kUnboundedBody);
    ~URLRequest() override;
    URLRequest(const URLRequest&) = delete;
    URLRequest& operator=(const URLRequest&) = delete;

    // The engine's report of an attempt.
    void OnRequestComplete(CefRefPtr<CefURLRequest> request) override;
    void OnUploadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) override;
    void OnDownloadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) override;
    void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t dataLength) override;
    // No credentials are ever supplied.
    bool GetAuthCredentials(bool isProxy, const CefString& host, int port, const CefString& realm,
                            const CefString& scheme, CefRefPtr<CefAuthCallback> callback) override;

    // Starts an attempt on the calling thread, in place of the transfer of a previous one.
    void CreateURLRequest();
    // Cancels the transfer in flight, or the retry that waits, and lets the client go.
    virtual void cancel();
    // The transfer's response and request; empty once the request has reported or was cancelled.
    virtual CefRefPtr<CefResponse> getResponse();
    virtual CefRefPtr<CefRequest> getRequest();
    // The body received so far by the current attempt.
    virtual std::vector<char>& getResponseData() { return m_responseData; }

    const std::wstring& getRequestId() const { return m_requestId; }
    const UrlRequestStats& getStats() const { return m_stats; }
    CefRefPtr<CefURLRequest> getCefURLRequest();

private:
    // The policy's retry, run on its thread after the delay; nothing once cancelled.
    void retry();
    // Posts the retry; false when the policy said no or the thread took no task.
    bool scheduleRetry(cef_errorcode_t errorCode, HTTPStatus::Code httpStatus);
    void logFailure(cef_errorcode_t errorCode, HTTPStatus::Code httpStatus);
    // Drops the transfer, the request and the client, in this order.
    void finish();
    // Makes room for the whole body its response announces, so a long body is not copied again
    // each time its buffer fills; false, with nothing reserved, when it announces more than the
    // bound.
    bool reserveForBody(CefRefPtr<CefURLRequest> request);
    // A body buffer of at least `bytes`, on huge pages when it is large: the body is written once,
    // front to back, and each fresh small page would cost a fault.
    void makeRoomForBody(size_t bytes);
    // Ends the request for a body past the bound of `size` bytes (so far or announced).
    void refuseBody(CefRefPtr<CefURLRequest> request, uint64_t size);

    const std::wstring m_requestId;
    CefRefPtr<CefRequest> m_request;
    std::vector<char> m_responseData;
    const size_t m_maxBodyBytes;
    UrlRequestStats m_stats;
    RetryPolicy* const m_policy;

    // Held while the client is called, so that a cancel from another thread waits for a report
    // under way and no report starts after it.
    std::recursive_mutex m_mutex;
    CefRefPtr<CefURLRequest> m_cefRequest;
    CefRefPtr<URLRequestClient> m_client;
    std::atomic<bool> m_cancelled{false};
    bool m_bodyRefused = false;

    IMPLEMENT_REFCOUNTING(URLRequest);
};

// Makes the request and starts its first attempt on the calling thread, an engine thread that
// takes URL requests (TID_UI, TID_IO, TID_FILE or TID_RENDERER). A thread that takes none gives
// an OnRequestError with ERR_FAILED before this returns. `maxBodyBytes` bounds the body (above).
CefRefPtr<URLRequest> createURLRequest(CefRefPtr<CefRequest> request, CefRefPtr<URLRequestClient> client,
                                       RetryPolicy* policy, size_t maxBodyBytes = URLRequest::kUnboundedBody);

}  // namespace Vorlyn
