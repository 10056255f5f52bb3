/*
 * Builds engine requests and reads the outcome of finished ones. The outcome helpers look at two
 * layers, the engine's transfer result and the HTTP status, because a transfer can work and still
 * bring an error status.
 */
#include "net/URLRequestUtil.h"

namespace Vorlyn {

CefRefPtr<CefRequest> createCefRequest(const CefString& url, int flags, const CefString& method) {
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    request->SetMethod(method);
    request->SetFlags(flags);
    return request;
}

void setBytesPostData(CefRefPtr<CefRequest> request, const std::string& bytes) {
    CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
    element->SetToBytes(bytes.size(), bytes.data());
    CefRefPtr<CefPostData> postData = CefPostData::Create();
    postData->AddElement(element);
    request->SetPostData(postData);
}

void setJsonPostHeaders(const CefString& target, CefRefPtr<CefRequest> request) {
    // SetHeaderMap replaces the whole map, so the present headers are read first and written back
    // with the additions. HeaderMap is a multimap: a second call would add each header again.
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    headers.emplace("Content-Encoding", "qel-1.0");
    headers.emplace("Content-Type", "application/json; charset=UTF-8");
    // The leading blank is what the service has always been sent.
    headers.emplace("Accept", " application/json, text/javascript, */*");
    headers.emplace("X-Qel-Target", target);
    request->SetHeaderMap(headers);
}

std::pair<cef_errorcode_t, HTTPStatus::Code> getRequestErrorAndStatus(CefRefPtr<CefURLRequest> request) {
    CefRefPtr<CefResponse> response = request->GetResponse();
    return {request->GetRequestError(), response ? HTTPStatus::fromInt(response->GetStatus()) : HTTPStatus::NONE};
}

bool isRequestSuccessful(CefRefPtr<CefURLRequest> request) {
    if (request->GetRequestStatus() != UR_SUCCESS)
        return false;
    CefRefPtr<CefResponse> response = request->GetResponse();
    // A 404 arrives as a transfer that worked, so the status decides: 304 passes, 404 fails, and a
    // transfer without a response passes.
    return !response || response->GetStatus() < 400;
}

std::wstring makeFailureName(CefRefPtr<CefURLRequest> request) {
    const cef_errorcode_t error = request->GetRequestError();
    if (error != 0)
        return L"CefFailure_" + std::to_wstring(static_cast<int>(error));
    CefRefPtr<CefResponse> response = request->GetResponse();
    const int status = response ? response->GetStatus() : 0;
    // Status 503 gives "Failure_503"; no error and no response gives "Success_0".
    return (status >= 400 ? L"Failure_" : L"Success_") + std::to_wstring(status);
}

}  // namespace Vorlyn
