#include "net/URLRequest.h"

#include <QUuid>

#include "Util/src/LogStream.h"
#include "platform/cef/cef_runnable.h"

namespace Vorlyn {

URLRequest::URLRequest(CefRefPtr<CefRequest> request, CefRefPtr<URLRequestClient> client, RetryPolicy* policy)
    : mRequestId(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      mRequest(std::move(request)),
      mClient(std::move(client)),
      mPolicy(policy) {
    CreateURLRequest();
}

URLRequest::~URLRequest() = default;

void URLRequest::CreateURLRequest() {
    if (!mRequest) return;  // cancelled while a retry waited
    VORLYN_LOG(Logging::Trace, "URLRequestClient")
        << "reqId = " << mRequestId << " url = " << QString::fromStdU16String(mRequest->GetURL().ToString16());
    mEngineRequest = CefURLRequest::Create(mRequest, this);
}

void URLRequest::OnDownloadData(CefRefPtr<CefURLRequest> /*request*/, const void* data, size_t length) {
    mStats.addBytes(static_cast<uint32_t>(length));
    const char* bytes = static_cast<const char*>(data);
    mResponseData.insert(mResponseData.end(), bytes, bytes + length);
}

void URLRequest::OnRequestComplete(CefRefPtr<CefURLRequest> request) {
    mStats.markEnd();
    if (isRequestSuccessful(request)) {
        if (mClient) mClient->OnRequestComplete(this, mResponseData);
    } else {
        const auto [errorCode, httpStatus] = getRequestErrorAndStatus(request);
        VORLYN_LOG(Logging::Warning, "URLRequestClient")
            .setEventName(QStringLiteral("URLRequestFailure"))
            .addMetadata(QStringLiteral("duration"), static_cast<qlonglong>(mStats.duration()))
            .addMetadata(QStringLiteral("errorCode"), static_cast<int>(errorCode))
            .addMetadata(QStringLiteral("httpStatus"), HTTPStatus::toQString(httpStatus))
            .addMetadata(QStringLiteral("id"), mRequestId);
        if (mClient && mPolicy->shouldRetry(this, errorCode, httpStatus)) {
            const uint16_t delay = mPolicy->nextDelay();
            VORLYN_LOG(Logging::Info, "URLRequestClient")
                .setEventName(QStringLiteral("URLRequestRetry"))
                .addMetadata(QStringLiteral("retryTime"), delay)
                .addMetadata(QStringLiteral("id"), mRequestId);
            mResponseData.clear();
            // The task holds a reference, so a request dropped by everyone else still retries.
            CefPostDelayedTask(mPolicy->threadId(), NewCefRunnableMethod(this, &URLRequest::CreateURLRequest), delay);
            return;
        }
        if (mClient) mClient->OnRequestError(this, errorCode, httpStatus, mResponseData);
    }
    mEngineRequest = nullptr;
    mRequest = nullptr;
    mClient = nullptr;
}

void URLRequest::cancel() {
    if (mEngineRequest) {
        mEngineRequest->Cancel();
        mEngineRequest = nullptr;
    }
    mRequest = nullptr;
    mClient = nullptr;
}

CefRefPtr<CefResponse> URLRequest::getResponse() { return mEngineRequest ? mEngineRequest->GetResponse() : nullptr; }

CefRefPtr<CefRequest> URLRequest::getRequest() { return mEngineRequest ? mEngineRequest->GetRequest() : nullptr; }

CefRefPtr<URLRequest> createURLRequest(CefRefPtr<CefRequest> request, CefRefPtr<URLRequestClient> client,
                                       RetryPolicy* policy) {
    return new URLRequest(std::move(request), std::move(client), policy);
}

CefRefPtr<CefRequest> createCefRequest(const CefString& url, int flags, const CefString& method) {
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    request->SetMethod(method);
    request->SetFlags(flags);
    return request;
}

bool isRequestSuccessful(CefRefPtr<CefURLRequest> request) {
    if (request->GetRequestStatus() != UR_SUCCESS) return false;
    CefRefPtr<CefResponse> response = request->GetResponse();
    return !response || response->GetStatus() < 400;
}

std::pair<cef_errorcode_t, HTTPStatus::Code> getRequestErrorAndStatus(CefRefPtr<CefURLRequest> request) {
    CefRefPtr<CefResponse> response = request->GetResponse();
    return {request->GetRequestError(), response ? HTTPStatus::fromInt(response->GetStatus()) : HTTPStatus::NONE};
}

}  // namespace Vorlyn
