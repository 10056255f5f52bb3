/*
 * Runs one web request through the attempts its policy allows and reports the outcome at most
 * once. CreateURLRequest starts an attempt, OnDownloadData collects the body, and
 * OnRequestComplete hands that body to the client, posts a retry that leads back to
 * CreateURLRequest, or reports the error. A body over the limit leaves this path through
 * refuseBody, which makes its own report. The mutex is recursive because it stays held across
 * client calls, and a client may call cancel from inside one.
 */
#include "net/URLRequest.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "Util/src/HugePages.h"
#include "Util/src/LogStream.h"
#include "Util/src/SignalTask.h"
#include "ipc/TextConversion.h"
#include "net/URLRequestUtil.h"
#include "net/CefUpdateTask.h"
#include "platform/text/Ascii.h"

namespace Vorlyn {

namespace {

// Bodies whose announced length is larger still start in a buffer of this size.
constexpr uint64_t kMaxReservedBody = uint64_t(256) << 20;

// A Content-Length value: decimal digits only.
std::optional<uint64_t> contentLength(const std::string& text) {
    // Parsing into an unsigned type accepts no sign or leading blank, and the parse must reach the
    // end: "1024" gives 1024, while "-1", "10, 10" and a number past 64 bits give nothing. The
    // caller then reserves no room but does not refuse the body.
    uint64_t length = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, length);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return length;
}

}  // namespace

// `policy` must come from new and must not be null: the destructor deletes it, and scheduleRetry
// calls it without a check.
URLRequest::URLRequest(CefRefPtr<CefRequest> request, CefRefPtr<URLRequestClient> client, RetryPolicy* policy,
                       size_t maxBodyBytes)
    : m_requestId(generateUuidString().str()),
      m_request(request),
      m_maxBodyBytes(maxBodyBytes),
      m_stats(&UrlRequestStats::steadyNow),
      m_policy(policy),
      m_client(client) {}

URLRequest::~URLRequest() { delete m_policy; }

void URLRequest::CreateURLRequest() {
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    // finish clears the request once an outcome has been reported, so a late call starts nothing.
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
    // The local reference keeps the client alive through the call even if it calls cancel, which
    // clears m_client.
    CefRefPtr<URLRequestClient> client = m_client;
    if (client)
        client->OnRequestError(this, ERR_FAILED, HTTPStatus::NONE, m_responseData);
    finish();
}

void URLRequest::OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t dataLength) {
    // Counted before the cancel check, so bytes that still arrive after a cancel show in the
    // statistics.
    m_stats.addBytes(static_cast<uint32_t>(dataLength));
    if (m_cancelled)
        return;
    // An empty buffer marks the start of an attempt's body, since scheduleRetry clears it between
    // attempts. The announced length is looked up then and not again once bytes are held.
    if (m_responseData.empty() && !reserveForBody(request))
        return;
    // The subtraction cannot wrap, because the held size never passes the limit. With a limit of
    // 100 and 90 held, a chunk of 10 still fits, while one of 20 is refused with a size of 110.
    if (dataLength > m_maxBodyBytes - m_responseData.size()) {
        refuseBody(request, static_cast<uint64_t>(m_responseData.size()) + dataLength);
        return;
    }
    if (dataLength > m_responseData.capacity() - m_responseData.size())
        // Past what was announced (or nothing was): grows geometrically, as the vector would.
        makeRoomForBody(std::max(m_responseData.size() + dataLength, 2 * m_responseData.capacity()));
    const char* bytes = static_cast<const char*>(data);
    m_responseData.insert(m_responseData.end(), bytes, bytes + dataLength);
}

void URLRequest::makeRoomForBody(size_t bytes) {
    m_responseData.reserve(bytes);
    adviseHugePages(m_responseData.data(), m_responseData.capacity());
}

// Without a response or a readable length this returns true, and the check on each chunk in
// OnDownloadData is then what bounds the body. The first Content-Length found decides.
bool URLRequest::reserveForBody(CefRefPtr<CefURLRequest> request) {
    CefRefPtr<CefResponse> response = request ? request->GetResponse() : nullptr;
    if (!response)
        return true;
    CefResponse::HeaderMap headers;
    response->GetHeaderMap(headers);
    for (const auto& header : headers) {
        if (!Text::equalsIgnoringAsciiCase(header.first.ToString(), "Content-Length"))
            continue;
        const std::optional<uint64_t> length = contentLength(header.second.ToString());
        if (length && *length > m_maxBodyBytes) {
            refuseBody(request, *length);
            return false;
        }
        // The length is the server's word: it sizes the buffer up to a bound, never the body.
        if (length)
            makeRoomForBody(static_cast<size_t>(std::min<uint64_t>(*length, kMaxReservedBody)));
        return true;
    }
    return true;
}

void URLRequest::refuseBody(CefRefPtr<CefURLRequest> request, uint64_t size) {
    // A cancel from another thread may have come in since OnDownloadData looked at the flag, so it
    // is read again under the lock; after a cancel nothing may reach the client.
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    if (m_cancelled)
        return;
    CefRefPtr<CefResponse> response = request ? request->GetResponse() : nullptr;
    const HTTPStatus::Code httpStatus = response ? HTTPStatus::fromInt(response->GetStatus()) : HTTPStatus::NONE;
    VORLYN_LOG(Logging::Error, "URLRequestClient")
        .setEventName(QStringLiteral("URLRequestBodyTooLarge"))
        .addMetadata(QStringLiteral("id"), QString::fromStdWString(m_requestId))
        .addMetadata(QStringLiteral("limit"), static_cast<qint64>(m_maxBodyBytes))
        .addMetadata(QStringLiteral("size"), static_cast<qint64>(size));
    // Set first: the cancelled completion that follows is neither retried nor reported.
    m_cancelled = true;
    m_bodyRefused = true;
    if (m_cefRequest)
        m_cefRequest->Cancel();
    // Swapping with an empty vector gives the memory back, where clear would keep the capacity.
    std::vector<char>().swap(m_responseData);
    CefRefPtr<URLRequestClient> client = m_client;
    if (client)
        client->OnRequestError(this, ERR_FILE_TOO_BIG, httpStatus, m_responseData);
    finish();
}

void URLRequest::OnUploadProgress(CefRefPtr<CefURLRequest>, int64, int64) {}

void URLRequest::OnDownloadProgress(CefRefPtr<CefURLRequest>, int64, int64) {}

bool URLRequest::GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                                    CefRefPtr<CefAuthCallback>) {
    return false;
}

void URLRequest::OnRequestComplete(CefRefPtr<CefURLRequest> request) {
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    // Marked before logFailure reads the duration. The statistics are not restarted between
    // attempts, so the duration also covers earlier attempts and the waits between them.
    m_stats.markEnd();
    if (m_bodyRefused)
        return;  // the cancel that refused the body, reported already
    if (isRequestSuccessful(request)) {
        CefRefPtr<URLRequestClient> client = m_client;
        if (client)
            client->OnRequestComplete(this, m_responseData);
        // Runs after the client call, so getResponse and getRequest still answer while the client
        // handles its report.
        finish();
        return;
    }
    const auto [errorCode, httpStatus] = getRequestErrorAndStatus(request);
    logFailure(errorCode, httpStatus);
    // A posted retry still needs m_request and m_client, so finish must not run on this path.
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
    // The next attempt would otherwise append its body to the failed one's.
    m_responseData.clear();
    // The task keeps the request alive while it waits, also when its owner lets go.
    CefRefPtr<URLRequest> self(this);
    // If the thread takes no task this returns false, and OnRequestComplete reports the error
    // instead of leaving the client waiting.
    return CefPostDelayedTask(m_policy->threadId(), new CefUpdateTask([self] { self->retry(); }), delay);
}

void URLRequest::retry() {
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    // Read under the lock that cancel takes, so a cancel that has returned stops the attempt here.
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
    // Set before the engine is told, because the cancelled transfer may still complete:
    // OnRequestComplete then logs a failure, scheduleRetry declines on this flag, and the cleared
    // client leaves nobody to report to.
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
                                       RetryPolicy* policy, size_t maxBodyBytes) {
    // This reference must exist before the start, since CreateURLRequest passes `this` to counted
    // pointers; without it, releasing the last of those would delete the object during the call.
    CefRefPtr<URLRequest> urlRequest = new URLRequest(request, client, policy, maxBodyBytes);
    urlRequest->CreateURLRequest();
    return urlRequest;
}

}  // namespace Vorlyn
