/*
 * Receives the events of one upload request and passes them to its UploadTask on the reply thread.
 * The response body is gathered piece by piece until the request completes, then delivered with
 * either success or failure; progress is forwarded as it comes. Failures are also logged and
 * counted as metrics before the task hears of them.
 */
#include "upload/UploadCefHandler.h"

#include "Util/src/LogStream.h"
#include "cloud/CloudMetric.h"
#include "net/HTTPStatus.h"
#include "net/URLRequestUtil.h"
#include "net/CefUpdateTask.h"

namespace Vorlyn {
namespace Upload {

UploadCefHandler::UploadCefHandler(const UploadRequestInfo& requestInfo, CefRefPtr<UploadTask> task,
                                   CefThreadId replyThread)
    : m_requestInfo(requestInfo), m_task(task), m_replyThread(replyThread) {}

void UploadCefHandler::OnDownloadData(CefRefPtr<CefURLRequest>, const void* data, size_t dataLength) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // The body can arrive in several calls, so each piece is appended; OnRequestComplete reads the
    // whole.
    m_responseData.insert(m_responseData.end(), bytes, bytes + dataLength);
}

void UploadCefHandler::OnUploadProgress(CefRefPtr<CefURLRequest>, int64 current, int64 total) {
    // The posted work captures the task and not the handler, so it does not depend on the handler
    // still being there when it runs.
    CefRefPtr<UploadTask> task = m_task;
    const uint64_t sent = static_cast<uint64_t>(current);
    const uint64_t size = static_cast<uint64_t>(total);
    CefPostTask(m_replyThread, new CefUpdateTask([task, sent, size] { task->OnUploadProgress(sent, size); }));
}

void UploadCefHandler::OnDownloadProgress(CefRefPtr<CefURLRequest>, int64, int64) {}

bool UploadCefHandler::GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                                          CefRefPtr<CefAuthCallback>) {
    // No credentials are offered and the callback is not kept.
    return false;
}

void UploadCefHandler::OnRequestComplete(CefRefPtr<CefURLRequest> request) {
    CefRefPtr<UploadTask> task = m_task;
    const std::vector<unsigned char> body = m_responseData;
    if (isRequestSuccessful(request)) {
        CefPostTask(m_replyThread, new CefUpdateTask([task, body] { task->OnUploadSuccess(body); }));
        return;
    }
    const auto [errorCode, httpStatus] = getRequestErrorAndStatus(request);
    VORLYN_LOG(Logging::Warning, "UploadCefHandler")
        .setEventName(QStringLiteral("UploadFailed"))
        .addMetadata(QStringLiteral("errorCode"), static_cast<int>(errorCode))
        .addMetadata(QStringLiteral("httpStatus"), HTTPStatus::toQString(httpStatus));
    // A request that failed before any answer may have no response; then only the error code below
    // is reported.
    if (CefRefPtr<CefResponse> response = request->GetResponse()) {
        const int status = response->GetStatus();
        Wendax::reportCloudMetric(L"KavoUploadFailed", L"HttpStatus_" + std::to_wstring(status));
        // The raw number is logged because the mapped value no longer tells it.
        if (httpStatus == HTTPStatus::UNKNOWN)
            VORLYN_LOG(Logging::Error, "UploadCefHandler")
                .setEventName(QStringLiteral("UnknownHTTPStatusError"))
                .addMetadata(QStringLiteral("errorCode"), static_cast<int>(errorCode))
                .addMetadata(QStringLiteral("httpStatus"), status);
    }
    // Independent of the status metric, so one failure can count under both names; an error code
    // of -105 gives "CefFailure_-105".
    if (errorCode != 0)
        Wendax::reportCloudMetric(L"KavoUploadFailed", L"CefFailure_" + std::to_wstring(static_cast<int>(errorCode)));
    const Foundation::WString url = m_requestInfo.url;
    const Foundation::WString filePath = m_requestInfo.filePath;
    // This is the mapped status, not the raw number reported above. The body goes along too, so
    // the task can read the server's error answer.
    const unsigned int status = static_cast<unsigned int>(httpStatus);
    CefPostTask(m_replyThread, new CefUpdateTask([task, url, filePath, status, body] {
                    task->OnUploadFailure(L"UploadFailed", status, url, filePath, body);
                }));
}

}  // namespace Upload
}  // namespace Vorlyn
