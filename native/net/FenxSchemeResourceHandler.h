#pragma once
// The handler of one "fenx" request, the player's way to the stream-manifest service:
// - "fenx://getHLSManifest/<customerId>/<contentId>/<bitRate>" POSTs a signed JSON request to the
//   service, takes the manifest of that bit rate out of the reply and serves it with the mime type
//   "application/vnd.apple.mpegurl" and the header "X-Vorlyn-Expire"; a reply of 500 or more is
//   sent again at once, at most three times; another failure answers with the service's status
//   (502 when the request failed in the engine), no body, and its headers plus "X-Vorlyn-Expire";
// - "fenx://setEndpoint/<scheme>/<host>[/<path piece>...]" stores "<scheme>://<host>/<path>/" as
//   the service's base URL for every later manifest request of the process, answering 200 (400
//   without a host).
// A URL that names neither, or lacks the arguments its command needs, answers 400 at once with no
// request made. Before any "setEndpoint" the service is "https://<service domain>/fenx/".
// Thread: the engine's IO thread, for the engine's calls and for the manifest request's reports;
// the stored endpoint is touched only there.

#include <string>
#include <vector>

#include "net/FenxRequestPath.h"
#include "net/URLRequest.h"
#include "platform/cef/cef_resource_handler.h"

namespace Vorlyn {

class FenxSchemeResourceHandler : public URLRequestClient, public CefResourceHandler {
public:
    FenxSchemeResourceHandler();
    ~FenxSchemeResourceHandler() override;

    // The manifest request's end: status below 400, or a failure (engine error or 400 and more).
    void OnRequestComplete(CefRefPtr<URLRequest> request, const std::vector<char>& responseData) override;
    void OnRequestError(CefRefPtr<URLRequest> request, cef_errorcode_t errorCode, HTTPStatus::Code httpStatus,
                        const std::vector<char>& responseData) override;

    // Always takes the request; the answer is announced through `callback`.
    bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& responseLength, CefString& redirectUrl) override;
    // Hands the body out from its front; false once it is all read.
    bool ReadResponse(void* dataOut, int bytesToRead, int& bytesRead, CefRefPtr<CefCallback> callback) override;
    bool CanGetCookie(const CefCookie& cookie) override;
    bool CanSetCookie(const CefCookie& cookie) override;
    void Cancel() override;

    // The signed POST to the manifest service that a "getHLSManifest" URL with these arguments
    // sends, to the endpoint stored now. Reads the device credentials; IO thread.
    static CefRefPtr<CefRequest> createManifestRequest(const std::string& customerId, const std::string& contentId,
                                                       const std::string& bitRate);

private:
    void requestManifest();
    bool setEndpoint();
    static std::string manifestServiceUrl();
    static void createManifestPostData(CefRefPtr<CefRequest> request, const std::string& customerId,
                                       const std::string& contentId, const std::string& bitRate);
    static void setManifestRequestHeaders(CefRefPtr<CefRequest> request);
    bool parseManifestReply(const std::vector<char>& reply);
    void copyResponseHeaders(CefRefPtr<CefResponse> response);
    bool shouldRetry(HTTPStatus::Code httpStatus) const;
    void retryManifestRequest();
    // Announces the answer and lets the manifest request go.
    void finishManifestRequest();
    // Answers 400 with no body at once.
    void answerBadRequest(CefRefPtr<CefCallback> callback);

    FenxRequestPath m_requestPath;
    CefRefPtr<URLRequest> m_manifestRequest;
    int32_t m_status = 0;
    CefResponse::HeaderMap m_headers;
    std::string m_body;
    CefRefPtr<CefCallback> m_callback;
    uint32_t m_retryCount = 0;

    IMPLEMENT_REFCOUNTING(FenxSchemeResourceHandler);
};

}  // namespace Vorlyn
