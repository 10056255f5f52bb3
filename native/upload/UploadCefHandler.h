#pragma once
// The engine's client of one file transfer's request: collects the answer's body, passes every
// upload progress report on, and posts the one final result: success when the transfer worked and
// the status, if any, is below 400; otherwise "UploadFailed" with the status (0 without an answer,
// 999 for one outside the table), logged ("UploadFailed", "UnknownHTTPStatusError"; component
// "UploadCefHandler") and counted as "KavoUploadFailed" metrics ("HttpStatus_<status>",
// "CefFailure_<error>"). Never supplies credentials.
// Thread: the thread that created the request; results are posted to the reply thread.

#include <vector>

#include "upload/UploadRequestInfo.h"
#include "upload/UploadTask.h"
#include "platform/cef/cef_urlrequest.h"

namespace Vorlyn {
namespace Upload {

class UploadCefHandler : public CefURLRequestClient {
public:
    UploadCefHandler(const UploadRequestInfo& requestInfo, CefRefPtr<UploadTask> task, CefThreadId replyThread);

    void OnRequestComplete(CefRefPtr<CefURLRequest> request) override;
    void OnUploadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) override;
    void OnDownloadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) override;
    void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t dataLength) override;
    bool GetAuthCredentials(bool isProxy, const CefString& host, int port, const CefString& realm,
                            const CefString& scheme, CefRefPtr<CefAuthCallback> callback) override;

private:
    const UploadRequestInfo m_requestInfo;
    CefRefPtr<UploadTask> m_task;
    const CefThreadId m_replyThread;
    std::vector<unsigned char> m_responseData;

    IMPLEMENT_REFCOUNTING(UploadCefHandler);
};

}  // namespace Upload
}  // namespace Vorlyn
