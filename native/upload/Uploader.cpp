/*
 * Turns a transfer description into a running engine request. start checks the file, then builds
 * URL, request, headers and body in that order and creates the engine request last; a step that
 * fails posts one failure to the reply thread and stops. The static helpers work on their
 * arguments alone, while start writes the extended URL and the headers back to m_requestInfo,
 * which the handler and the later failure results then use.
 */
#include "upload/Uploader.h"

#include <boost/filesystem/operations.hpp>

#include "Util/src/LogStream.h"
#include "Util/src/PathText.h"
#include "platform/cef/cef_url.h"
#include "net/CefUpdateTask.h"
#include "upload/UploadCefHandler.h"

namespace Vorlyn {
namespace Upload {

Uploader::Uploader(const UploadRequestInfo& requestInfo, CefThreadId replyThread)
    : m_requestInfo(requestInfo), m_replyThread(replyThread), m_filePath(requestInfo.filePath) {}

void Uploader::start(CefRefPtr<UploadTask> task) {
    boost::system::error_code error;
    // With an error code passed in, exists returns false and does not throw, so a path that cannot
    // be examined ends here too.
    if (!boost::filesystem::exists(Wendax::pathFromWide(m_filePath), error)) {
        VORLYN_LOG(Logging::Error, "Uploader")
            .setEventName(QStringLiteral("fileDoesntExist"))
            .addMetadata(QStringLiteral("filepath"), QString::fromStdWString(m_filePath))
            .addMetadata(QStringLiteral("url"), QString::fromStdWString(m_requestInfo.url));
        postFailure(task, L"fileDoesntExist");
        return;
    }
    // The extended URL replaces the stored one, so start must run once per Uploader: a second run
    // would append the parameters again.
    m_requestInfo.url = Foundation::WString(appendQueryParameters(m_requestInfo.url, m_requestInfo.parameters).ToWString());
    m_request = createUploadRequest(m_requestInfo.url, m_requestInfo.httpMethod);
    if (!m_request) {
        VORLYN_LOG(Logging::Error, "Uploader")
            .setEventName(QStringLiteral("cantCreateRequest"))
            .addMetadata(QStringLiteral("url"), QString::fromStdWString(m_requestInfo.url));
        postFailure(task, L"cantCreateRequest");
        return;
    }
    addContentLength(m_requestInfo.headers, m_filePath);
    setRequestHeaders(m_request, m_requestInfo.headers);
    if (!attachFile(m_request, m_filePath)) {
        VORLYN_LOG(Logging::Error, "Uploader")
            .setEventName(QStringLiteral("cantGetPostData"))
            .addMetadata(QStringLiteral("filepath"), QString::fromStdWString(m_filePath))
            .addMetadata(QStringLiteral("url"), QString::fromStdWString(m_requestInfo.url));
        postFailure(task, L"cantAppendFile");
        return;
    }
    m_urlRequest = CefURLRequest::Create(m_request, new UploadCefHandler(m_requestInfo, task, m_replyThread));
    if (!m_urlRequest) {
        // The engine took no request (off its threads, or shutting down): nothing would report.
        VORLYN_LOG(Logging::Error, "Uploader")
            .setEventName(QStringLiteral("cantStartRequest"))
            .addMetadata(QStringLiteral("url"), QString::fromStdWString(m_requestInfo.url));
        // The client's code differs from the logged event name here, as cantAppendFile differs
        // from cantGetPostData above.
        postFailure(task, L"UploadFailed");
    }
}

void Uploader::postFailure(CefRefPtr<UploadTask> task, const Foundation::WString& errorCode) {
    // Copied to locals so that the posted function owns its strings and does not need this
    // Uploader alive when it runs. The status 0 it passes means that no HTTP answer was received.
    const Foundation::WString url = m_requestInfo.url;
    const Foundation::WString filePath = m_requestInfo.filePath;
    CefPostTask(m_replyThread, new CefUpdateTask([task, errorCode, url, filePath] {
                    task->OnUploadFailure(errorCode, 0, url, filePath, std::vector<unsigned char>());
                }));
}

CefString Uploader::appendQueryParameters(const CefString& url, const std::map<std::wstring, std::wstring>& parameters) {
    CefURLParts parts;
    if (!CefParseURL(url, parts))
        return url;
    std::wstring query = parts.query.ToWString();
    // The pairs are joined as given, with no escaping here. A query a=1 with the parameters b=2
    // and c=3 becomes a=1&b=2&c=3; with no query before, the first pair gets no separator.
    for (const auto& parameter : parameters) {
        if (!query.empty())
            query += L"&";
        query += parameter.first + L"=" + parameter.second;
    }
    // CefCreateURL prefers a non-empty spec to the separate parts, so the old spec must be cleared
    // for the new query to count.
    parts.spec = CefString();
    parts.query = CefString(query);
    CefString rebuilt;
    return CefCreateURL(parts, rebuilt) ? rebuilt : url;
}

CefRefPtr<CefRequest> Uploader::createUploadRequest(const CefString& url, const CefString& method) {
    // The comparison heeds case: a slot that says put gets null here, and start reports
    // cantCreateRequest.
    if (method != "POST" && method != "PUT")
        return nullptr;
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    request->SetMethod(method);
    request->SetFlags(UR_FLAG_REPORT_UPLOAD_PROGRESS);
    return request;
}

void Uploader::addContentLength(std::map<std::wstring, std::wstring>& headers, const std::wstring& filePath) {
    boost::system::error_code error;
    const uintmax_t size = boost::filesystem::file_size(Wendax::pathFromWide(filePath), error);
    headers.emplace(L"Content-Length", std::to_wstring(static_cast<uint64_t>(error ? static_cast<uintmax_t>(-1) : size)));
}

void Uploader::setRequestHeaders(CefRefPtr<CefRequest> request, const std::map<std::wstring, std::wstring>& headers) {
    CefRequest::HeaderMap map;
    for (const auto& header : headers)
        map.emplace(header.first, header.second);
    // SetHeaderMap replaces the request's whole map, so the headers must be complete before this
    // call.
    request->SetHeaderMap(map);
}

bool Uploader::attachFile(CefRefPtr<CefRequest> request, const std::wstring& filePath) {
    CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
    element->SetToFile(filePath);
    CefRefPtr<CefPostData> postData = CefPostData::Create();
    const bool added = postData->AddElement(element);
    // The body is set even when the element was refused, so the caller must heed the result; start
    // then creates no engine request.
    request->SetPostData(postData);
    return added;
}

}  // namespace Upload
}  // namespace Vorlyn
