#pragma once
// The browser side of one "lyrics" request from the page side. It answers in one of three ways:
// - "lyrics://remove" (exactly) removes the posted tracks from the lyrics cache and is answered at
//   once: 200 with an empty body, or 404 "RapidJsonException" when the body names no track;
// - a request whose every track is cached is answered from the cache alone, with no network
//   traffic: 200 with {"lyricsResponseList":[cached elements in request order]};
// - otherwise the request goes, without its cached tracks, to the lyrics service as a signed
//   POST (the "lyrics" scheme becomes "https"); a 200 answer is stored in the cache and answered
//   with the cached elements appended, any other outcome is passed on as the service gave it.
// Only a request addressed to the current lyrics service domain is sent anywhere: any other host,
// and post data that does not parse, are answered locally with 404 "RapidJsonException", unsent.
// Every waiting request is answered, also when the service request ends without a response
// (502 with what was received), and when the service's answer grows past kMaxAnswerBytes (502
// with an empty body, "lyricsAnswerTooLarge", the service request cancelled). Answers carry a
// Content-Length equal to the bytes served.
// Records: component "LyricsRequestSchemeHandler"; a text the page or the service chose is logged
// as an excerpt only.
// Thread: the engine's IO thread, for the handler's calls and for the service request's. A 200
// answer is decoded, stored and merged on the toolkit's thread pool and served when that is done,
// so the IO thread never waits on it.

#include <map>
#include <string>
#include <vector>

#include "net/RelayResourceHandler.h"

namespace Vorlyn {

// A whole answer held by a resource handler.
struct ResponseData {
    std::string postData;  // the body, UTF-8
    int64 offset = 0;      // the read position
    int status = 0;
    std::multimap<CefString, CefString> headerMap;
    CefString mimeType;
};

class LyricsRequestSchemeHandler : public RelayResourceHandler {
public:
    // The most bytes a service answer may have. An answer carries the lyrics of one page's tracks,
    // some KiB each; one far larger is refused before it is held, parsed or stored.
    static constexpr size_t kMaxAnswerBytes = 1024 * 1024;

    bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& responseLength, CefString& redirectUrl) override;
    bool ReadResponse(void* dataOut, int bytesToRead, int& bytesRead, CefRefPtr<CefCallback> callback) override;
    // Cancels and drops a pending service request and drops the page request's callback.
    void Cancel() override;

    void OnRequestComplete(CefRefPtr<CefURLRequest> request) override;
    void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t dataLength) override;

    // `url` with its first "lyrics" replaced by "https".
    static CefString makeServiceUrl(const CefString& url);
    // The headers of the service request (referer and Origin from the current store domain).
    static CefRequest::HeaderMap makeServiceHeaderMap();
    // Whether `url` begins with "lyrics://" and its host (up to the first "/") is the current lyrics
    // service domain (ASCII case ignored).
    static bool isServiceUrl(const CefString& url);

private:
    bool handleRemoveRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback);
    void handleCacheOnlyRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback);
    void sendCacheRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback);
    // The local answer: 404 when either text is "RapidJsonException", else 200; the local headers.
    void setupResponseData(CefRefPtr<CefRequest> request);
    // Answers the page request locally with 404 "RapidJsonException".
    void answerLocally(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback);
    // The service's 200 answer, stored and merged with the cached tracks on the thread pool, then
    // served on the IO thread (unless the page's request was cancelled meanwhile).
    void mergeServiceAnswer(const CefResponse::HeaderMap& received);
    // Sets the answer to 502 with what the body holds, for a service request that gave nothing usable.
    void setNoServiceResponse();
    // Refuses a service answer that grew past kMaxAnswerBytes: cancels it, answers 502 at once.
    void refuseAnswer();
    // Serves what is set up now, once.
    void continuePageRequest();

    ResponseData m_responseData;
    CefRefPtr<CefURLRequest> m_urlRequest;
    CefRefPtr<CefCallback> m_callback;
    std::wstring m_getLyricsPostData;
    std::vector<std::wstring> m_cachedLyrics;
    bool m_answerRefused = false;

    IMPLEMENT_REFCOUNTING(LyricsRequestSchemeHandler);
};

}  // namespace Vorlyn
