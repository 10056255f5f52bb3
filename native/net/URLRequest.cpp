#include "net/URLRequest.h"

#include "Util/src/LogStream.h"
#include "Util/src/SignalTask.h"
#include "ipc/TextConversion.h"
#include "net/URLRequestUtil.h"
#include "net/CefUpdateTask.h"

namespace Vorlyn {

URLRequest::URLRequest(CefRefPtr<CefRequest> request, CefRefPtr<URLRequestClient> client, RetryPolicy* policy)
    : m_requestId(generateUuidString().str()),
      m_request(request),
      m_stats(&UrlRequestStats::steadyNow),
      m_policy(policy),
      m_client(client) {}

URLRequest::~URLRequest() { delete m_policy; }

void URLRequest::CreateURLRequest() {
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    if (!m_request)
        return;
    VORLYN_LOG(Logging::Trace, "URLRequestClient")
        << "reqId = " << QString::fromStdWString(m_requestId) << " url = " << toQString(m_request->GetURL());
    m_cefRequest = CefURLRequest::Create(m_request, this);
    if (m_cefRequest)
        return;
    // Off an engine thread, or with the engine gone: nothing would ever report, so say it now.
    VORLYN_LOG(Logging::Error, "URLRequestClient")
        .setEventName(QStringLiteral("URLRequestNotStarted"))
        .addMetadata(QStringLiteral("id"), QString::fromStdWString(m_requestId));
    CefRefPtr<URLRequestClient> client = m_client;
    if (client)
        client->OnRequestError(this, ERR_FAILED, HTTPStatus::NONE, m_responseData);
    finish();
}

void URLRequest::OnDownloadData(CefRefPtr<CefURLRequest>, const void* data, size_t dataLength) {
    m_stats.addBytes(static_cast<uint32_t>(dataLength));
    const char* bytes = static_cast<const char*>(data);
    m_responseData.insert(m_responseData.end(), bytes, bytes + dataLength);
}

void URLRequest::OnUploadProgress(CefRefPtr<CefURLRequest>, int64, int64) {}

void URLRequest::OnDownloadProgress(CefRefPtr<CefURLRequest>, int64, int64) {}

bool URLRequest::GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                                    CefRefPtr<CefAuthCallback>) {
    return false;
}

void URLRequest::OnRequestComplete(CefRefPtr<CefURLRequest> request) {
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    m_stats.markEnd();
    if (isRequestSuccessful(request)) {
        CefRefPtr<URLRequestClient> client = m_client;
        if (client)
            client->OnRequestComplete(this, m_responseData);
        finish();
        return;
    }
    const auto [errorCode, httpStatus] = getRequestErrorAndStatus(request);
    logFailure(errorCode, httpStatus);
    if (scheduleRetry(errorCode, httpStatus))
        return;
    CefRefPtr<URLRequestClient> client = m_client;
    if (client)
        client->OnRequestError(this, errorCode, httpStatus, m_responseData);
    finish();
}

void URLRequest::logFailure(cef_errorcode_t errorCode, HTTPStatus::Code httpStatus) {
    VORLYN_LOG(Logging::Warning, "URLRequestClient")
        .setEventName(QStringLiteral("URLRequestFailure"))
        .addMetadata(QStringLiteral("duration"), static_cast<qint64>(m_stats.duration()))
        .addMetadata(QStringLiteral("errorCode"), static_cast<int>(errorCode))
        .addMetadata(QStringLiteral("httpStatus"), HTTPStatus::toQString(httpStatus))
        .addMetadata(QStringLiteral("id"), QString::fromStdWString(m_requestId));
}

bool URLRequest::scheduleRetry(cef_errorcode_t errorCode, HTTPStatus::Code httpStatus) {
    // A cancelled transfer also ends in an engine error, which the policy would send again.
    if (m_cancelled || !m_policy->shouldRetry(this, errorCode, httpStatus))
        return false;
    const uint16_t delay = m_policy->nextDelay();
    VORLYN_LOG(Logging::Info, "URLRequestClient")
        .setEventName(QStringLiteral("URLRequestRetry"))
        .addMetadata(QStringLiteral("retryTime"), static_cast<int>(delay))
        .addMetadata(QStringLiteral("id"), QString::fromStdWString(m_requestId));
    m_responseData.clear();
    // The task keeps the request alive while it waits, also when its owner lets go.
    CefRefPtr<URLRequest> self(this);
    return CefPostDelayedTask(m_policy->threadId(), new CefUpdateTask([self] { self->retry(); }), delay);
}

void URLRequest::retry() {
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    if (!m_cancelled)
        CreateURLRequest();
}

void URLRequest::finish() {
    m_cefRequest = nullptr;
    m_request = nullptr;
    m_client = nullptr;
}

void URLRequest::cancel() {
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    m_cancelled = true;
    if (m_cefRequest) {
        m_cefRequest->Cancel();
        m_cefRequest = nullptr;
    }
    m_client = nullptr;
}

CefRefPtr<CefResponse> URLRequest::getResponse() {
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    return m_cefRequest ? m_cefRequest->GetResponse() : nullptr;
}

CefRefPtr<CefRequest> URLRequest::getRequest() {
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    return m_cefRequest ? m_cefRequest->GetRequest() : nullptr;
}

CefRefPtr<CefURLRequest> URLRequest::getCefURLRequest() {
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    return m_cefRequest;
}

CefRefPtr<URLRequest> createURLRequest(CefRefPtr<CefRequest> request, CefRefPtr<URLRequestClient> client,
                                       RetryPolicy* policy) {
    CefRefPtr<URLRequest> urlRequest = new URLRequest(request, client, policy);
    urlRequest->CreateURLRequest();
    return urlRequest;
}

}  // namespace Vorlyn
