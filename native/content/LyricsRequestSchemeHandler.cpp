#include "content/LyricsRequestSchemeHandler.h"

#include <QByteArray>
#include <QString>
#include <QThreadPool>

#include <utility>

#include "Util/src/LogExcerpt.h"
#include "Util/src/LogStream.h"
#include "Util/src/StringImpl.h"
#include "content/LyricsJsonUtil.h"
#include "content/LyricsRequester.h"
#include "ipc/Internationalization.h"
#include "net/CefUpdateTask.h"
#include "net/RequestSigning.h"
#include "net/ResponseBody.h"
#include "platform/cef/cef_task.h"

namespace Vorlyn {

namespace {

const char kRemoveUrl[] = "lyrics://remove";
const char kJsonMimeType[] = "application/json; charset=UTF-8";
// The status of a page request whose service request ended without any response.
const int kNoServiceResponse = 502;

QString excerpt(const std::wstring& text) { return logExcerpt(QString::fromStdWString(text)); }
QString excerpt(const std::string& bytes) { return logExcerpt(QByteArray::fromStdString(bytes)); }

void logRapidJsonException(const std::string& answer) {
    VORLYN_LOG(Logging::Error, "LyricsRequestSchemeHandler")
        .setEventName(QStringLiteral("lyricsSchemeRequestRapidJsonException"))
        .addMetadata(QStringLiteral("exception"), excerpt(answer));
}

// The service's answer stored in the cache, with the cached tracks appended (UTF-8); runs long for
// a long answer, so it stays off the IO thread.
std::string storeAndMerge(const std::string& body, const std::vector<std::wstring>& cachedLyrics) {
    const std::wstring answer = Foundation::wideFromUtf8(body);
    LyricsJsonUtil::addLyricsPostDataToCache(answer);
    const std::string merged = Foundation::utf8FromWide(LyricsJsonUtil::insertCachedLyricsIntoJson(answer, cachedLyrics));
    if (merged == Foundation::utf8FromWide(LyricsJsonUtil::kRapidJsonException))
        logRapidJsonException(merged);
    return merged;
}

}  // namespace

bool LyricsRequestSchemeHandler::ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) {
    if (handleRemoveRequest(request, callback))
        return true;
    mGetLyricsPostData = LyricsJsonUtil::getPostDataString(request->GetPostData());
    mCachedLyrics = LyricsJsonUtil::checkLyricsPostDataAgainstCache(mGetLyricsPostData);
    if (mGetLyricsPostData == LyricsJsonUtil::kRapidJsonException)
        answerLocally(request, callback);
    else if (mGetLyricsPostData == LyricsJsonUtil::kGetOnlyCachedLyrics)
        handleCacheOnlyRequest(request, callback);
    else if (!isServiceUrl(request->GetURL())) {
        VORLYN_LOG(Logging::Error, "LyricsRequestSchemeHandler")
            .setEventName(QStringLiteral("lyricsRequestForOtherHost"))
            .addMetadata(QStringLiteral("url"), excerpt(request->GetURL().ToString()));
        answerLocally(request, callback);
    } else {
        sendCacheRequest(request, callback);
    }
    return true;
}

bool LyricsRequestSchemeHandler::handleRemoveRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) {
    if (request->GetURL().ToString() != kRemoveUrl)
        return false;
    mResponseData.postData = Foundation::utf8FromWide(LyricsJsonUtil::removeLyricsPostDataFromCache(request->GetPostData()));
    setupResponseData(request);
    callback->Continue();
    return true;
}

void LyricsRequestSchemeHandler::handleCacheOnlyRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) {
    VORLYN_LOG(Logging::Info, "LyricsRequestSchemeHandler")
        .setEventName(QStringLiteral("retrievingCachedLyrics"))
        .addMetadata(QStringLiteral("mGetLyricsPostData"), excerpt(mGetLyricsPostData));
    mResponseData.postData = Foundation::utf8FromWide(
        LyricsJsonUtil::insertCachedLyricsIntoJson(LyricsJsonUtil::EmptyResponseJson(), mCachedLyrics));
    if (mResponseData.postData == Foundation::utf8FromWide(LyricsJsonUtil::kRapidJsonException))
        logRapidJsonException(mResponseData.postData);
    setupResponseData(request);
    callback->Continue();
}

void LyricsRequestSchemeHandler::answerLocally(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) {
    mResponseData.postData = Foundation::utf8FromWide(LyricsJsonUtil::kRapidJsonException);
    setupResponseData(request);
    callback->Continue();
}

void LyricsRequestSchemeHandler::sendCacheRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) {
    VORLYN_LOG(Logging::Info, "LyricsRequestSchemeHandler")
        .setEventName(QStringLiteral("sendCacheRequest"))
        .addMetadata(QStringLiteral("mGetLyricsPostData"), excerpt(mGetLyricsPostData));
    CefRefPtr<CefRequest> serviceRequest = CefRequest::Create();
    LyricsJsonUtil::setRequestPostDataToJson(serviceRequest, mGetLyricsPostData);
    serviceRequest->SetMethod(request->GetMethod());
    serviceRequest->SetURL(makeServiceUrl(request->GetURL()));
    serviceRequest->SetHeaderMap(makeServiceHeaderMap());
    RequestSigning::SignRequest(serviceRequest);
    mCallback = callback;
    mUrlRequest = CefURLRequest::Create(serviceRequest, this);
    if (!mUrlRequest)
        OnRequestComplete(nullptr);
}

void LyricsRequestSchemeHandler::OnRequestComplete(CefRefPtr<CefURLRequest> request) {
    // A refused answer was served and logged when it was refused; its cancelled end says nothing new.
    if (mAnswerRefused)
        return;
    CefRefPtr<CefResponse> response = mUrlRequest && request ? request->GetResponse() : nullptr;
    if (!response || !mCallback) {
        VORLYN_LOG(Logging::Warning, "LyricsRequestSchemeHandler")
            .setEventName(QStringLiteral("noUrlRequestOrCallbackForCustomScheme"));
        if (!mCallback)
            return;
        // The page request waits: it is failed with what came, never left hanging.
        setNoServiceResponse();
        continuePageRequest();
        return;
    }
    mResponseData.mimeType = response->GetMimeType();
    mResponseData.status = response->GetStatus();
    CefResponse::HeaderMap received;
    response->GetHeaderMap(received);
    if (request->GetRequestStatus() == UR_SUCCESS && mResponseData.status == 200) {
        mergeServiceAnswer(received);
        return;
    }
    VORLYN_LOG(Logging::Warning, "LyricsRequestSchemeHandler")
        .setEventName(QStringLiteral("lyricsSchemeRequestFailed"))
        .addMetadata(QStringLiteral("status"), mResponseData.status)
        .addMetadata(QStringLiteral("postData"), excerpt(mResponseData.postData));
    mResponseData.offset = 0;
    mResponseData.headerMap = headersForServedBody(received, mResponseData.postData.size());
    continuePageRequest();
}

void LyricsRequestSchemeHandler::mergeServiceAnswer(const CefResponse::HeaderMap& received) {
    mUrlRequest = nullptr;
    CefRefPtr<LyricsRequestSchemeHandler> self(this);
    const std::string body = std::move(mResponseData.postData);
    mResponseData.postData.clear();
    const std::vector<std::wstring> cachedLyrics = mCachedLyrics;
    QThreadPool::globalInstance()->start([self, body, cachedLyrics, received] {
        const std::string merged = storeAndMerge(body, cachedLyrics);
        CefPostTask(TID_IO, new CefUpdateTask([self, merged, received] {
            // A page request cancelled meanwhile is not answered.
            if (!self->mCallback)
                return;
            self->mResponseData.postData = merged;
            self->mResponseData.offset = 0;
            self->mResponseData.headerMap = headersForServedBody(received, merged.size());
            self->continuePageRequest();
        }));
    });
}

void LyricsRequestSchemeHandler::setNoServiceResponse() {
    mResponseData.status = kNoServiceResponse;
    mResponseData.mimeType = kJsonMimeType;
    mResponseData.offset = 0;
    mResponseData.headerMap.clear();
    mResponseData.headerMap.emplace("Content-Length", std::to_string(mResponseData.postData.size()));
}

void LyricsRequestSchemeHandler::refuseAnswer() {
    VORLYN_LOG(Logging::Warning, "LyricsRequestSchemeHandler")
        .setEventName(QStringLiteral("lyricsAnswerTooLarge"))
        .addMetadata(QStringLiteral("limit"), static_cast<qulonglong>(kMaxAnswerBytes));
    mAnswerRefused = true;
    mResponseData.postData.clear();
    CefRefPtr<CefURLRequest> request = std::move(mUrlRequest);
    mUrlRequest = nullptr;
    request->Cancel();
    if (!mCallback)
        return;
    setNoServiceResponse();
    continuePageRequest();
}

void LyricsRequestSchemeHandler::continuePageRequest() {
    CefRefPtr<CefCallback> callback = std::move(mCallback);
    mCallback = nullptr;
    mUrlRequest = nullptr;
    callback->Continue();
}

void LyricsRequestSchemeHandler::setupResponseData(CefRefPtr<CefRequest> request) {
    mResponseData.mimeType = kJsonMimeType;
    const std::string failed = Foundation::utf8FromWide(LyricsJsonUtil::kRapidJsonException);
    if (mGetLyricsPostData == LyricsJsonUtil::kRapidJsonException || mResponseData.postData == failed) {
        VORLYN_LOG(Logging::Error, "LyricsRequestSchemeHandler")
            .setEventName(QStringLiteral("postDataJsonException"))
            .addMetadata(QStringLiteral("mResponseData.postData"), excerpt(mResponseData.postData))
            .addMetadata(QStringLiteral("mGetLyricsPostData"), excerpt(mGetLyricsPostData));
        mResponseData.status = 404;
    } else {
        mResponseData.status = 200;
    }
    std::multimap<CefString, CefString> headers;
    headers.emplace("Access-Control-Allow_Origin", "*");
    headers.emplace("Content-Length", std::to_string(mResponseData.postData.size()));
    headers.emplace("Content-Type", mResponseData.mimeType);
    headers.emplace(LyricsRequester::kRequestIdHeader, LyricsRequester::getRequestIdHeader(request));
    mResponseData.headerMap = std::move(headers);
    mResponseData.offset = 0;
}

void LyricsRequestSchemeHandler::GetResponseHeaders(CefRefPtr<CefResponse> response, int64& responseLength, CefString&) {
    responseLength = static_cast<int64>(mResponseData.postData.size());
    response->SetMimeType(mResponseData.mimeType);
    response->SetHeaderMap(mResponseData.headerMap);
    response->SetStatus(mResponseData.status);
}

bool LyricsRequestSchemeHandler::ReadResponse(void* dataOut, int bytesToRead, int& bytesRead, CefRefPtr<CefCallback>) {
    return readResponseBody(mResponseData.postData.data(), mResponseData.postData.size(), mResponseData.offset, dataOut,
                            bytesToRead, bytesRead);
}

void LyricsRequestSchemeHandler::Cancel() {
    if (mUrlRequest) {
        mUrlRequest->Cancel();
        mUrlRequest = nullptr;
    }
    mCallback = nullptr;
}

void LyricsRequestSchemeHandler::OnDownloadData(CefRefPtr<CefURLRequest>, const void* data, size_t dataLength) {
    if (mAnswerRefused || !mUrlRequest)
        return;
    if (mResponseData.postData.size() + dataLength > kMaxAnswerBytes) {
        refuseAnswer();
        return;
    }
    mResponseData.postData.append(static_cast<const char*>(data), dataLength);
}

CefString LyricsRequestSchemeHandler::makeServiceUrl(const CefString& url) {
    std::string text = url.ToString();
    const size_t at = text.find("lyrics");
    if (at != std::string::npos)
        text.replace(at, 6, "https");
    return CefString(text);
}

CefRequest::HeaderMap LyricsRequestSchemeHandler::makeServiceHeaderMap() {
    const std::string domain = Foundation::utf8FromWide(Internationalization::instance().state().currentDomain);
    CefRequest::HeaderMap headers;
    headers.emplace("referer", domain + "/gp/tonvik/cloud/mp3/webapp");
    headers.emplace("Content-Type", kJsonMimeType);
    headers.emplace("Content-Encoding", "qel-1.0");
    headers.emplace("X-Requested-With", "XMLHttpRequest");
    headers.emplace("Origin", domain);
    headers.emplace("Accept", "application/json, text/javascript, */*; q=0.01");
    headers.emplace("X-Qel-Target", "com.tarsek.musicvyst.MusicVystService.getLyricsByTrackVunoBatch");
    return headers;
}

bool LyricsRequestSchemeHandler::isServiceUrl(const CefString& url) {
    const QString domain = QString::fromStdWString(Internationalization::instance().state().vystDomain);
    const std::string prefix = "lyrics://";
    const std::string text = url.ToString();
    if (domain.isEmpty() || text.compare(0, prefix.size(), prefix) != 0)
        return false;
    const size_t hostEnd = text.find('/', prefix.size());
    const std::string host = text.substr(prefix.size(), hostEnd == std::string::npos ? std::string::npos : hostEnd - prefix.size());
    return QString::fromStdString(host).compare(domain, Qt::CaseInsensitive) == 0;
}

}  // namespace Vorlyn
