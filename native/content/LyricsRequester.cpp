#include "content/LyricsRequester.h"

#include "Util/src/LogStream.h"
#include "Util/src/StringImpl.h"
#include "content/LyricsJsonUtil.h"
#include "ipc/Internationalization.h"

namespace Vorlyn {

const char LyricsRequester::kRequestIdHeader[] = "x-kelq-RequestId";

namespace {

void setRequestIdHeader(CefRefPtr<CefRequest> request, const std::wstring& requestId) {
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    headers.emplace(LyricsRequester::kRequestIdHeader, requestId);
    request->SetHeaderMap(headers);
}

}  // namespace

LyricsRequester::LyricsRequester(CefRefPtr<CefV8Value> value, bool remove, const std::wstring& requestId,
                                 CompletionFunction completion)
    : mRequest(CefRequest::Create()), mCompletion(std::move(completion)) {
    mRequest->SetMethod("POST");
    setRequestIdHeader(mRequest, requestId);
    mRequest->SetURL(remove ? makeRemoveUrl() : makeRequestUrl());
    LyricsJsonUtil::setRequestPostDataToJson(mRequest, LyricsJsonUtil::createRequestPostData(value));
}

void LyricsRequester::start() {
    mUrlRequest = CefURLRequest::Create(mRequest, this);
    if (mUrlRequest)
        return;
    VORLYN_LOG(Logging::Warning, "LyricsRequester").setEventName(QStringLiteral("LyricsRequestNotStarted"));
    fail();
    complete();
}

void LyricsRequester::cancel() {
    mCompletion = nullptr;
    if (mUrlRequest) {
        mUrlRequest->Cancel();
        mUrlRequest = nullptr;
    }
}

void LyricsRequester::OnDownloadData(CefRefPtr<CefURLRequest>, const void* data, size_t dataLength) {
    mAnswerBytes.append(static_cast<const char*>(data), dataLength);
}

void LyricsRequester::OnRequestComplete(CefRefPtr<CefURLRequest> request) {
    mAnswerText = Foundation::wideFromUtf8(mAnswerBytes);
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
    mAnswerText = LyricsJsonUtil::createFailureResponse(mRequest->GetPostData(), Foundation::wideFromUtf8(mAnswerBytes));
}

void LyricsRequester::complete() {
    // The URL request holds this requester as its client until this notice returns; dropping it
    // here leaves no pair that keeps itself alive.
    mUrlRequest = nullptr;
    CompletionFunction completion = std::move(mCompletion);
    mCompletion = nullptr;
    if (completion)
        completion(mAnswerText, getRequestIdHeader(mRequest));
}

void LyricsRequester::OnUploadProgress(CefRefPtr<CefURLRequest>, int64, int64) {}

void LyricsRequester::OnDownloadProgress(CefRefPtr<CefURLRequest>, int64, int64) {}

bool LyricsRequester::GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                                         CefRefPtr<CefAuthCallback>) {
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
