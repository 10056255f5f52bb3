#pragma once
// Builds and starts the request of one file transfer: the URL with the query parameters appended
// (in key order, as given; an unparsable URL is sent as it is, without them), the method, the
// headers (a "Content-Length" of the file's size unless one is given), and the whole file as the
// body, which the engine reads from disk while it sends, so the file is never held in memory. The
// engine request reports to an UploadCefHandler; a failure to start becomes the transfer's one
// failure result. Failures are logged with component "Uploader".
// Ownership: the task holds the Uploader, and only the engine holds the handler, which holds the
// task: a transfer the engine ends without a result (at its shutdown) lets go of itself.
// Thread: the thread the transfer runs on (the task's target); results are posted to the reply
// thread.

#include <map>
#include <string>

#include "upload/UploadRequestInfo.h"
#include "upload/UploadTask.h"
#include "platform/cef/cef_request.h"
#include "platform/cef/cef_urlrequest.h"

namespace Vorlyn {
namespace Upload {

class Uploader : public virtual CefBase {
public:
    Uploader(const UploadRequestInfo& requestInfo, CefThreadId replyThread);

    // Sends the request, or posts the failure result; the results go to `task`.
    void start(CefRefPtr<UploadTask> task);

    // `url` with `parameters` appended to its query; unchanged when it does not parse.
    static CefString appendQueryParameters(const CefString& url, const std::map<std::wstring, std::wstring>& parameters);
    // A request of `url` with upload progress reported, for "POST" and "PUT" only; null otherwise.
    static CefRefPtr<CefRequest> createUploadRequest(const CefString& url, const CefString& method);
    // Adds "Content-Length" (the file's size) unless a header of exactly that name is there.
    static void addContentLength(std::map<std::wstring, std::wstring>& headers, const std::wstring& filePath);
    static void setRequestHeaders(CefRefPtr<CefRequest> request, const std::map<std::wstring, std::wstring>& headers);
    // The whole file as the request's body; false when the engine would not take it.
    static bool attachFile(CefRefPtr<CefRequest> request, const std::wstring& filePath);

private:
    void postFailure(CefRefPtr<UploadTask> task, const Foundation::WString& errorCode);

    UploadRequestInfo m_requestInfo;
    const CefThreadId m_replyThread;
    CefRefPtr<CefRequest> m_request;
    CefRefPtr<CefURLRequest> m_urlRequest;
    const std::wstring m_filePath;

    IMPLEMENT_REFCOUNTING(Uploader);
};

}  // namespace Upload
}  // namespace Vorlyn
