#pragma once
// One lyrics request of the page side: a POST of the request post data to the program's own
// "lyrics" scheme ("lyrics://<lyrics service domain>/", or "lyrics://remove" for a removal),
// carrying its request id in "x-kelq-RequestId", answered by the browser's scheme handler. The
// body is collected as bytes and decoded as UTF-8 once, at completion. A request that did not
// succeed with status 200 (or could not be made at all) completes with the failure answer for
// every requested track, with the body received as its return data when that body is JSON.
// Completes exactly once, unless cancelled first; after completion it holds no URL request.
// Records: component "LyricsRequester".
// Thread: the renderer thread (TID_RENDERER): made, started and completed there.

#include <functional>
#include <string>

#include "platform/cef/cef_urlrequest.h"
#include "platform/cef/cef_v8.h"

namespace Vorlyn {

class LyricsRequester : public CefURLRequestClient {
public:
    // (answer text, request id)
    using CompletionFunction = std::function<void(const std::wstring&, const std::wstring&)>;

    // Builds the request from the page's track list (an array of tracks, or an object holding one
    // under "trackVunosAndMarketplaceList"). Nothing is sent before start.
    LyricsRequester(CefRefPtr<CefV8Value> value, bool remove, const std::wstring& requestId, CompletionFunction completion);

    // Sends the request; when the engine will not take it, completes at once with the failure
    // answer.
    void start();
    // Cancels the request without completing: the completion is never called.
    void cancel();

    void OnRequestComplete(CefRefPtr<CefURLRequest> request) override;
    void OnUploadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) override;
    void OnDownloadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) override;
    void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t dataLength) override;
    bool GetAuthCredentials(bool isProxy, const CefString& host, int port, const CefString& realm,
                            const CefString& scheme, CefRefPtr<CefAuthCallback> callback) override;

    // "lyrics://" + the current lyrics service domain + "/".
    static CefString makeRequestUrl();
    static CefString makeRemoveUrl();
    // The value of the first header named exactly "x-kelq-RequestId"; empty when there is none.
    static std::wstring getRequestIdHeader(CefRefPtr<CefRequest> request);
    // The header that carries a request's id to the service and back to the scheme handler.
    static const char kRequestIdHeader[];

private:
    // Replaces the answer with the failure answer and completes.
    void fail();
    void complete();

    CefRefPtr<CefRequest> m_request;
    CefRefPtr<CefURLRequest> m_urlRequest;
    std::string m_answerBytes;
    std::wstring m_answerText;
    CompletionFunction m_completion;

    IMPLEMENT_REFCOUNTING(LyricsRequester);
};

}  // namespace Vorlyn
