/*
 * Answers a page's lyrics request from the cache, from the service or from both. ProcessRequest
 * takes the cached tracks out of the post data, and what is left selects a local answer, a
 * cache-only answer or a signed service request whose bytes OnDownloadData gathers until
 * OnRequestComplete. Each path fills m_responseData before the page's callback is continued,
 * because GetResponseHeaders and ReadResponse then serve straight from it. On the service path
 * m_callback stands for the waiting page: once it is null, the page has been answered or has
 * cancelled, and late results are dropped.
 */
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
    // Only the service's own answer is stored, before the cached elements are appended, so
    // elements that came from the cache are not written back to it.
    const std::wstring answer = Foundation::wideFromUtf8(body);
    LyricsJsonUtil::addLyricsPostDataToCache(answer);
    const std::string merged = Foundation::utf8FromWide(LyricsJsonUtil::insertCachedLyricsIntoJson(answer, cachedLyrics));
    if (merged == Foundation::utf8FromWide(LyricsJsonUtil::kRapidJsonException))
        logRapidJsonException(merged);
    return merged;
}

}  // namespace

// Returns true on every path, which tells CEF that the request is taken; CEF asks for the headers
// once the callback is continued. Removal is tried first, since its post data also names tracks
// and would otherwise be looked up as a lyrics request.
bool LyricsRequestSchemeHandler::ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) {
    if (handleRemoveRequest(request, callback))
        return true;
    m_getLyricsPostData = LyricsJsonUtil::getPostDataString(request->GetPostData());
    // Rewrites m_getLyricsPostData in place. With tracks A, B and C requested and B cached, the
    // list keeps A and C, and m_cachedLyrics holds B's text until the answers are merged.
    m_cachedLyrics = LyricsJsonUtil::checkLyricsPostDataAgainstCache(m_getLyricsPostData);
    // The two marker texts are not requests, so they are sorted out before anything can be sent.
    // The host is checked only after them: a fully cached request is answered whatever its host,
    // as nothing leaves the program.
    if (m_getLyricsPostData == LyricsJsonUtil::kRapidJsonException)
        answerLocally(request, callback);
    else if (m_getLyricsPostData == LyricsJsonUtil::kGetOnlyCachedLyrics)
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
    // A successful removal gives an empty text, hence a body of 0 bytes. m_getLyricsPostData is
    // not filled yet at this point, so the body alone decides between 200 and 404.
    m_responseData.postData = Foundation::utf8FromWide(LyricsJsonUtil::removeLyricsPostDataFromCache(request->GetPostData()));
    setupResponseData(request);
    callback->Continue();
    return true;
}

void LyricsRequestSchemeHandler::handleCacheOnlyRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) {
    VORLYN_LOG(Logging::Info, "LyricsRequestSchemeHandler")
        .setEventName(QStringLiteral("retrievingCachedLyrics"))
        .addMetadata(QStringLiteral("mGetLyricsPostData"), excerpt(m_getLyricsPostData));
    // Merging into the empty answer uses the same routine as a service answer, so the page gets
    // the same kind of document either way.
    m_responseData.postData = Foundation::utf8FromWide(
        LyricsJsonUtil::insertCachedLyricsIntoJson(LyricsJsonUtil::EmptyResponseJson(), m_cachedLyrics));
    if (m_responseData.postData == Foundation::utf8FromWide(LyricsJsonUtil::kRapidJsonException))
        logRapidJsonException(m_responseData.postData);
    setupResponseData(request);
    callback->Continue();
}

// The failure text put into the body is what makes setupResponseData choose 404. For a request to
// another host, m_getLyricsPostData still holds ordinary post data and would not show the failure.
void LyricsRequestSchemeHandler::answerLocally(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) {
    m_responseData.postData = Foundation::utf8FromWide(LyricsJsonUtil::kRapidJsonException);
    setupResponseData(request);
    callback->Continue();
}

void LyricsRequestSchemeHandler::sendCacheRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) {
    VORLYN_LOG(Logging::Info, "LyricsRequestSchemeHandler")
        .setEventName(QStringLiteral("sendCacheRequest"))
        .addMetadata(QStringLiteral("mGetLyricsPostData"), excerpt(m_getLyricsPostData));
    // Only the method and the rewritten URL come from the page's request. Its headers are not
    // copied, and the body is the reduced post data.
    CefRefPtr<CefRequest> serviceRequest = CefRequest::Create();
    LyricsJsonUtil::setRequestPostDataToJson(serviceRequest, m_getLyricsPostData);
    serviceRequest->SetMethod(request->GetMethod());
    serviceRequest->SetURL(makeServiceUrl(request->GetURL()));
    serviceRequest->SetHeaderMap(makeServiceHeaderMap());
    // Signing comes after the body, method, URL and headers are set, so the signer is given the
    // request in its final form.
    RequestSigning::SignRequest(serviceRequest);
    // The callback is kept before the request is created, because OnRequestComplete needs it to
    // answer the page, also when it is called directly below with null after a failed creation.
    m_callback = callback;
    m_urlRequest = CefURLRequest::Create(serviceRequest, this);
    if (!m_urlRequest)
        OnRequestComplete(nullptr);
}

// Ends the service request in one of three ways: no response gives 502, a complete 200 goes on to
// the merge, and anything else is served with the service's status and body, without the cached
// tracks.
void LyricsRequestSchemeHandler::OnRequestComplete(CefRefPtr<CefURLRequest> request) {
    // A refused answer was served and logged when it was refused; its cancelled end says nothing new.
    if (m_answerRefused)
        return;
    // Cancel clears both m_urlRequest and m_callback, so a completion that arrives after it finds
    // no response here and leaves at the callback test below.
    CefRefPtr<CefResponse> response = m_urlRequest && request ? request->GetResponse() : nullptr;
    if (!response || !m_callback) {
        VORLYN_LOG(Logging::Warning, "LyricsRequestSchemeHandler")
            .setEventName(QStringLiteral("noUrlRequestOrCallbackForCustomScheme"));
        if (!m_callback)
            return;
        // The page request waits: it is failed with what came, never left hanging.
        setNoServiceResponse();
        continuePageRequest();
        return;
    }
    // Type and status are taken over for both paths below; the merge later replaces only the body,
    // headers and read position.
    m_responseData.mimeType = response->GetMimeType();
    m_responseData.status = response->GetStatus();
    CefResponse::HeaderMap received;
    response->GetHeaderMap(received);
    // Both tests are needed: a transfer can break off after a 200 status has arrived, leaving only
    // part of the body.
    if (request->GetRequestStatus() == UR_SUCCESS && m_responseData.status == 200) {
        mergeServiceAnswer(received);
        return;
    }
    VORLYN_LOG(Logging::Warning, "LyricsRequestSchemeHandler")
        .setEventName(QStringLiteral("lyricsSchemeRequestFailed"))
        .addMetadata(QStringLiteral("status"), m_responseData.status)
        .addMetadata(QStringLiteral("postData"), excerpt(m_responseData.postData));
    m_responseData.offset = 0;
    m_responseData.headerMap = headersForServedBody(received, m_responseData.postData.size());
    continuePageRequest();
}

// Leaves m_callback set while the pool works, so the page keeps waiting and Cancel still has
// something to clear.
void LyricsRequestSchemeHandler::mergeServiceAnswer(const CefResponse::HeaderMap& received) {
    // With the request dropped, a Cancel during the merge only clears the callback.
    m_urlRequest = nullptr;
    // This reference keeps the handler alive until both tasks are done, even if the engine lets go
    // of it meanwhile.
    CefRefPtr<LyricsRequestSchemeHandler> self(this);
    // The pool task works on its own copies of the body and the cached texts and does not touch
    // the members. A moved-from string has no specified content, hence the explicit clear.
    const std::string body = std::move(m_responseData.postData);
    m_responseData.postData.clear();
    const std::vector<std::wstring> cachedLyrics = m_cachedLyrics;
    QThreadPool::globalInstance()->start([self, body, cachedLyrics, received] {
        const std::string merged = storeAndMerge(body, cachedLyrics);
        // Back on the IO thread, where Cancel runs too, so m_callback can be tested and used
        // without a lock.
        CefPostTask(TID_IO, new CefUpdateTask([self, merged, received] {
            // A page request cancelled meanwhile is not answered.
            if (!self->m_callback)
                return;
            self->m_responseData.postData = merged;
            self->m_responseData.offset = 0;
            self->m_responseData.headerMap = headersForServedBody(received, merged.size());
            self->continuePageRequest();
        }));
    });
}

// Keeps whatever postData holds and derives Content-Length from it: the bytes received so far when
// the request ended without a response, 0 after refuseAnswer has cleared them.
void LyricsRequestSchemeHandler::setNoServiceResponse() {
    m_responseData.status = kNoServiceResponse;
    m_responseData.mimeType = kJsonMimeType;
    m_responseData.offset = 0;
    m_responseData.headerMap.clear();
    m_responseData.headerMap.emplace("Content-Length", std::to_string(m_responseData.postData.size()));
}

void LyricsRequestSchemeHandler::refuseAnswer() {
    VORLYN_LOG(Logging::Warning, "LyricsRequestSchemeHandler")
        .setEventName(QStringLiteral("lyricsAnswerTooLarge"))
        .addMetadata(QStringLiteral("limit"), static_cast<qulonglong>(kMaxAnswerBytes));
    // Set before the cancellation, which can bring OnRequestComplete; that call then returns at
    // once instead of answering a second time.
    m_answerRefused = true;
    m_responseData.postData.clear();
    // The member is emptied first, so code reached through Cancel sees no pending request, while
    // the local reference keeps the request alive during the call.
    CefRefPtr<CefURLRequest> request = std::move(m_urlRequest);
    m_urlRequest = nullptr;
    request->Cancel();
    if (!m_callback)
        return;
    setNoServiceResponse();
    continuePageRequest();
}

// The callback must not be null; callers test it first. Both members are cleared before Continue,
// so anything that enters the handler from there finds nothing pending and the page is continued
// once.
void LyricsRequestSchemeHandler::continuePageRequest() {
    CefRefPtr<CefCallback> callback = std::move(m_callback);
    m_callback = nullptr;
    m_urlRequest = nullptr;
    callback->Continue();
}

// The body must be in place before this call, since status and Content-Length are both derived
// from it: the 18 bytes of "RapidJsonException" give 404 and a length of 18.
void LyricsRequestSchemeHandler::setupResponseData(CefRefPtr<CefRequest> request) {
    m_responseData.mimeType = kJsonMimeType;
    const std::string failed = Foundation::utf8FromWide(LyricsJsonUtil::kRapidJsonException);
    // Either text can carry the failure. After a failed cache-only merge the post data still reads
    // "GetOnlyCachedLyrics", and only the body tells.
    if (m_getLyricsPostData == LyricsJsonUtil::kRapidJsonException || m_responseData.postData == failed) {
        VORLYN_LOG(Logging::Error, "LyricsRequestSchemeHandler")
            .setEventName(QStringLiteral("postDataJsonException"))
            .addMetadata(QStringLiteral("mResponseData.postData"), excerpt(m_responseData.postData))
            .addMetadata(QStringLiteral("mGetLyricsPostData"), excerpt(m_getLyricsPostData));
        m_responseData.status = 404;
    } else {
        m_responseData.status = 200;
    }
    std::multimap<CefString, CefString> headers;
    headers.emplace("Access-Control-Allow_Origin", "*");
    headers.emplace("Content-Length", std::to_string(m_responseData.postData.size()));
    headers.emplace("Content-Type", m_responseData.mimeType);
    // Hands the page request's id back with the answer; the value is empty when the request had
    // none.
    headers.emplace(LyricsRequester::kRequestIdHeader, LyricsRequester::getRequestIdHeader(request));
    m_responseData.headerMap = std::move(headers);
    m_responseData.offset = 0;
}

// The whole body is already held, so its exact length is given and CEF reads no further than that.
void LyricsRequestSchemeHandler::GetResponseHeaders(CefRefPtr<CefResponse> response, int64& responseLength, CefString&) {
    responseLength = static_cast<int64>(m_responseData.postData.size());
    response->SetMimeType(m_responseData.mimeType);
    response->SetHeaderMap(m_responseData.headerMap);
    response->SetStatus(m_responseData.status);
}

// The offset holds the read position between calls; each path that prepares an answer sets it back
// to 0.
bool LyricsRequestSchemeHandler::ReadResponse(void* dataOut, int bytesToRead, int& bytesRead, CefRefPtr<CefCallback>) {
    return readResponseBody(m_responseData.postData.data(), m_responseData.postData.size(), m_responseData.offset, dataOut,
                            bytesToRead, bytesRead);
}

// Dropping the callback also makes a merge still running on the pool end without serving anything.
void LyricsRequestSchemeHandler::Cancel() {
    if (m_urlRequest) {
        m_urlRequest->Cancel();
        m_urlRequest = nullptr;
    }
    m_callback = nullptr;
}

void LyricsRequestSchemeHandler::OnDownloadData(CefRefPtr<CefURLRequest>, const void* data, size_t dataLength) {
    if (m_answerRefused || !m_urlRequest)
        return;
    // Tested before appending, so the buffer never exceeds 1,048,576 bytes: with 1,048,000 held, a
    // chunk of 576 still fits and one of 577 is refused.
    if (m_responseData.postData.size() + dataLength > kMaxAnswerBytes) {
        refuseAnswer();
        return;
    }
    m_responseData.postData.append(static_cast<const char*>(data), dataLength);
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
