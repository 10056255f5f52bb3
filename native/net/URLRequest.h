#pragma once
// One web request the native side sends on its own behalf, through the engine's URL request: it
// collects the body and the statistics, asks its retry policy after a failed attempt, and reports
// once to its client. The request keeps itself and its client alive until it has reported, so a
// caller may drop its reference at once.
// Thread: made on an engine thread that accepts URL requests; every callback of an attempt comes
// on the thread that started it (the caller's, or the policy's thread for a retry).

#include <QString>

#include <memory>
#include <utility>
#include <vector>

#include "net/HTTPStatus.h"
#include "net/RetryPolicy.h"
#include "net/UrlRequestStats.h"
#include "platform/cef/cef_request.h"
#include "platform/cef/cef_urlrequest.h"

namespace Vorlyn {

class URLRequestClient : public virtual CefBase {
public:
    virtual void OnRequestComplete(CefRefPtr<URLRequest> request, const std::vector<char>& responseData) = 0;
    // The request failed and is not sent again: the engine's error (0 when the transfer worked) and
    // the response's status (NONE without a response).
    virtual void OnRequestError(CefRefPtr<URLRequest> request, cef_errorcode_t errorCode,
                                HTTPStatus::Code httpStatus, const std::vector<char>& responseData) = 0;
};

class URLRequest : public CefURLRequestClient {
public:
    // Starts the first attempt at once; takes ownership of `policy`.
    URLRequest(CefRefPtr<CefRequest> request, CefRefPtr<URLRequestClient> client, RetryPolicy* policy);
    ~URLRequest() override;

    void OnRequestComplete(CefRefPtr<CefURLRequest> request) override;
    void OnUploadProgress(CefRefPtr<CefURLRequest>, int64, int64) override {}
    void OnDownloadProgress(CefRefPtr<CefURLRequest>, int64, int64) override {}
    void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t length) override;
    // No credentials are ever supplied.
    bool GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                            CefRefPtr<CefAuthCallback>) override {
        return false;
    }

    // Stops the attempt in flight; nothing reaches the client afterwards.
    void cancel();
    CefRefPtr<CefResponse> getResponse();
    CefRefPtr<CefRequest> getRequest();
    const std::vector<char>& getResponseData() const { return mResponseData; }
    const QString& getRequestId() const { return mRequestId; }
    const UrlRequestStats& getStats() const { return mStats; }

private:
    void CreateURLRequest();

    QString mRequestId;
    CefRefPtr<CefRequest> mRequest;
    CefRefPtr<CefURLRequest> mEngineRequest;
    CefRefPtr<URLRequestClient> mClient;
    std::vector<char> mResponseData;
    UrlRequestStats mStats;
    std::unique_ptr<RetryPolicy> mPolicy;

    IMPLEMENT_REFCOUNTING(URLRequest);
};

CefRefPtr<URLRequest> createURLRequest(CefRefPtr<CefRequest> request, CefRefPtr<URLRequestClient> client,
                                       RetryPolicy* policy);
// A new engine request with that URL, method and engine request flags; no headers.
CefRefPtr<CefRequest> createCefRequest(const CefString& url, int flags, const CefString& method);
// The engine reported success and there is no response or its status is below 400.
bool isRequestSuccessful(CefRefPtr<CefURLRequest> request);
std::pair<cef_errorcode_t, HTTPStatus::Code> getRequestErrorAndStatus(CefRefPtr<CefURLRequest> request);

}  // namespace Vorlyn
