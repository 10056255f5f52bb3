#pragma once
// The browser side of one "reqsign" request: a request from the renderer that must leave signed.
// It rebuilds the request with the real scheme (the leading "reqsign" becomes "https"), signs it
// with the device credentials, sends it, and relays the service's answer unchanged (status,
// headers, mime type, body) as the answer of the "reqsign" request. It never retries: the sender
// does, and each attempt gets a new handler and a new signature. When the outgoing request ends
// without a response, the incoming one is failed, never left pending. An answer longer than
// kMaxRelayedBytes is refused as it arrives ("relayedAnswerTooLarge"): the outgoing request is
// cancelled and the incoming one failed, as the server, not the renderer, chose its length.
// Thread: the engine's IO thread, for the handler's calls and for the outgoing request's.

#include <string>

#include "net/RelayResourceHandler.h"

namespace Vorlyn {

class RequestSigningSchemeHandler : public RelayResourceHandler {
public:
    // A guard on the browser's memory, above the renderer's own bounds for each kind of answer:
    // an answer between those and this one reaches the renderer, which refuses it for good as it
    // arrives, while a refusal here is a failed load that the renderer's sender tries again.
    static constexpr size_t kMaxRelayedBytes = 64 * 1024 * 1024;

    // The scheme to replace ("reqsign") and the one to put in its place ("https").
    RequestSigningSchemeHandler(const std::wstring& fromPrefix, const std::wstring& toPrefix);

    bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& responseLength, CefString& redirectUrl) override;
    bool ReadResponse(void* dataOut, int bytesToRead, int& bytesRead, CefRefPtr<CefCallback> callback) override;
    void Cancel() override;

    void OnRequestComplete(CefRefPtr<CefURLRequest> request) override;
    void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t dataLength) override;

    const std::wstring& fromPrefix() const { return m_fromPrefix; }
    const std::wstring& toPrefix() const { return m_toPrefix; }

private:
    // Ends both requests for an answer past the bound; what arrived of it is dropped.
    void refuseAnswer(size_t arrived);

    CefRefPtr<CefURLRequest> m_urlRequest;
    CefRefPtr<CefCallback> m_callback;
    std::string m_body;
    int64 m_readPosition = 0;
    int m_status = 0;
    CefResponse::HeaderMap m_headers;
    CefString m_mimeType;
    // Set by Cancel: the completion that follows it is expected and ends nothing.
    bool m_cancelled = false;
    const std::wstring m_fromPrefix;
    const std::wstring m_toPrefix;

    IMPLEMENT_REFCOUNTING(RequestSigningSchemeHandler);
};

}  // namespace Vorlyn
