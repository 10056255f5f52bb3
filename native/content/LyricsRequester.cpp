/*
 * Posts the page's track list to the "lyrics" scheme and hands the answer text to a completion
 * function. The constructor builds the whole request, start sends it, and the bytes gathered
 * meanwhile are decoded when the request ends. A failure first passes through fail, which replaces
 * the answer text, and every ending then goes through complete, the one place where the completion
 * is called. Both cancel and complete empty m_completion, so it can't be called twice.
 */
#include "content/LyricsRequester.h"

#include "Util/src/LogStream.h"
#include "Util/src/StringImpl.h"
#include "content/LyricsJsonUtil.h"
#include "ipc/Internationalization.h"

namespace Vorlyn {

const char LyricsRequester::kRequestIdHeader[] = "x-kelq-RequestId";

namespace {

// CEF hands out a copy of the header map, so it has to be read, extended and set back whole to
// keep the headers already there.
void setRequestIdHeader(CefRefPtr<CefRequest> request, const std::wstring& requestId) {
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    headers.emplace(LyricsRequester::kRequestIdHeader, requestId);
    request->SetHeaderMap(headers);
}

}  // namespace

LyricsRequester::LyricsRequester(CefRefPtr<CefV8Value> value, bool remove, const std::wstring& requestId,
                                 CompletionFunction completion)
    : m_request(CefRequest::Create()), m_completion(std::move(completion)) {
    m_request->SetMethod("POST");
    setRequestIdHeader(m_request, requestId);
    m_request->SetURL(remove ? makeRemoveUrl() : makeRequestUrl());
    LyricsJsonUtil::setRequestPostDataToJson(m_request, LyricsJsonUtil::createRequestPostData(value));
}

void LyricsRequester::start() {
    m_urlRequest = CefURLRequest::Create(m_request, this);
    if (m_urlRequest)
        return;
    // Without a URL request no OnRequestComplete will come, so the ending is run here, with no
    // bytes received.
    VORLYN_LOG(Logging::Warning, "LyricsRequester").setEventName(QStringLiteral("LyricsRequestNotStarted"));
    fail();
    complete();
}

void LyricsRequester::cancel() {
    // Cleared before Cancel, so a completion notice caused by the cancellation finds nothing to
    // call.
    m_completion = nullptr;
    if (m_urlRequest) {
        m_urlRequest->Cancel();
        m_urlRequest = nullptr;
    }
}

void LyricsRequester::OnDownloadData(CefRefPtr<CefURLRequest>, const void* data, size_t dataLength) {
    // Kept as raw bytes because a chunk can end inside a character: the two UTF-8 bytes of "é" may
    // arrive in separate calls.
    m_answerBytes.append(static_cast<const char*>(data), dataLength);
}

void LyricsRequester::OnRequestComplete(CefRefPtr<CefURLRequest> request) {
    m_answerText = Foundation::wideFromUtf8(m_answerBytes);
    CefRefPtr<CefResponse> response = request ? request->GetResponse() : nullptr;
    const bool succeeded = request && request->GetRequestStatus() == UR_SUCCESS && response && response->GetStatus() == 200;
    if (!succeeded) {
        VORLYN_LOG(Logging::Warning, "LyricsRequester")
            .setEventName(QStringLiteral("LyricsRequestFailure"))
            .addMetadata(QStringLiteral("requestStatus"), request ? static_cast<int>(request->GetRequestStatus()) : 0);
        if (response)
            VORLYN_LOG(Logging::Warning, "LyricsRequester")
                .setEventName(QStringLiteral("LyricsResponseFailure"))
                .addMetadata(QStringLiteral("responseStatus"), response->GetStatus());
        fail();
    }
    complete();
}

void LyricsRequester::fail() {
    // The tracks are read back from the request's own post data, so the failure answer needs no
    // separate list of them.
    m_answerText = LyricsJsonUtil::createFailureResponse(m_request->GetPostData(), Foundation::wideFromUtf8(m_answerBytes));
}

void LyricsRequester::complete() {
    // The URL request holds this requester as its client until this notice returns; dropping it
    // here leaves no pair that keeps itself alive.
    m_urlRequest = nullptr;
    // Moved out and emptied before the call, so a completion that calls cancel on this requester
    // does not destroy the function while it runs.
    CompletionFunction completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion(m_answerText, getRequestIdHeader(m_request));
}

void LyricsRequester::OnUploadProgress(CefRefPtr<CefURLRequest>, int64, int64) {}

void LyricsRequester::OnDownloadProgress(CefRefPtr<CefURLRequest>, int64, int64) {}

bool LyricsRequester::GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                                         CefRefPtr<CefAuthCallback>) {
    // False tells CEF that no credentials will follow, so a request that is asked for them is not
    // left waiting.
    return false;
}

CefString LyricsRequester::makeRequestUrl() {
    return CefString(L"lyrics://" + Internationalization::instance().state().vystDomain + L"/");
}

CefString LyricsRequester::makeRemoveUrl() { return CefString("lyrics://remove"); }

std::wstring LyricsRequester::getRequestIdHeader(CefRefPtr<CefRequest> request) {
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    const auto found = headers.find(CefString(kRequestIdHeader));
    return found == headers.end() ? std::wstring() : found->second.ToWString();
}

}  // namespace Vorlyn
