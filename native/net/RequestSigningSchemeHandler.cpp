/*
 * Answers a request under one URL prefix by sending a signed copy of it to another. ProcessRequest
 * rewrites and signs the copy and keeps the engine's callback; OnDownloadData collects the whole
 * answer in m_body; OnRequestComplete saves status and headers and calls Continue, after which the
 * engine asks for them and reads the body. Cancel and refuseAnswer end the relay early, and
 * m_cancelled makes later data and completion events do nothing.
 */
#include "net/RequestSigningSchemeHandler.h"

#include "Util/src/LogStream.h"
#include "net/RequestSigning.h"
#include "net/ResponseBody.h"

namespace Vorlyn {

namespace {

void logNoUrlRequestOrCallback() {
    VORLYN_LOG(Logging::Warning, "AuthSchemeHandler").setEventName(QStringLiteral("noUrlRequestOrCallbackForCustomScheme"));
}

}  // namespace

RequestSigningSchemeHandler::RequestSigningSchemeHandler(const std::wstring& fromPrefix, const std::wstring& toPrefix)
    : m_fromPrefix(fromPrefix), m_toPrefix(toPrefix) {}

bool RequestSigningSchemeHandler::ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) {
    CefRefPtr<CefRequest> outgoing = CefRequest::Create();
    outgoing->SetPostData(request->GetPostData());
    outgoing->SetMethod(request->GetMethod());
    std::wstring url = request->GetURL().ToWString();
    // Only a leading match is swapped: from "aa:" to "b:", "aa:/p" becomes "b:/p", and any other
    // URL goes out as it came.
    if (url.compare(0, m_fromPrefix.size(), m_fromPrefix) == 0)
        url.replace(0, m_fromPrefix.size(), m_toPrefix);
    outgoing->SetURL(url);
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    outgoing->SetHeaderMap(headers);
    // Comes after the rewrite, since signing checks the URL and covers its path and query.
    RequestSigning::SignRequest(outgoing);
    m_urlRequest = CefURLRequest::Create(outgoing, this);
    if (!m_urlRequest) {
        // Nothing would ever complete: refusing fails the incoming request at once.
        logNoUrlRequestOrCallback();
        return false;
    }
    m_callback = callback;
    return true;
}

void RequestSigningSchemeHandler::OnDownloadData(CefRefPtr<CefURLRequest>, const void* data, size_t dataLength) {
    if (m_cancelled)
        return;
    // Subtracting keeps the test from overflowing, and works because m_body never exceeds the
    // limit: with a limit of 100 and 90 held, 10 bytes fit and 11 are refused.
    if (dataLength > kMaxRelayedBytes - m_body.size()) {
        refuseAnswer(m_body.size() + dataLength);
        return;
    }
    m_body.append(static_cast<const char*>(data), dataLength);
}

void RequestSigningSchemeHandler::refuseAnswer(size_t arrived) {
    VORLYN_LOG(Logging::Error, "AuthSchemeHandler")
            .setEventName(QStringLiteral("relayedAnswerTooLarge"))
            .addMetadata(QStringLiteral("limit"), static_cast<qint64>(kMaxRelayedBytes))
            .addMetadata(QStringLiteral("arrived"), static_cast<qint64>(arrived));
    // Swapping with an empty string gives the memory back, which clear() need not do.
    std::string().swap(m_body);
    // Cancel() drops m_callback, so a copy is taken first.
    CefRefPtr<CefCallback> callback = m_callback;
    Cancel();
    // The engine then fails the incoming request, so its sender hears of it at once.
    if (callback)
        callback->Cancel();
}

void RequestSigningSchemeHandler::OnRequestComplete(CefRefPtr<CefURLRequest> request) {
    if (m_cancelled)
        return;
    CefRefPtr<CefResponse> response = m_urlRequest && request ? request->GetResponse() : nullptr;
    if (!response || !m_callback) {
        logNoUrlRequestOrCallback();
        // The engine then fails the incoming request, so its sender is not left waiting for ever.
        if (m_callback)
            m_callback->Cancel();
        return;
    }
    m_mimeType = response->GetMimeType();
    m_status = response->GetStatus();
    m_readPosition = 0;
    m_headers.clear();
    response->GetHeaderMap(m_headers);
    // Comes last, because the engine may now ask for the fields set above.
    m_callback->Continue();
}

void RequestSigningSchemeHandler::GetResponseHeaders(CefRefPtr<CefResponse> response, int64& responseLength,
                                                     CefString&) {
    // The whole answer is in memory, so its exact length is known up front.
    responseLength = static_cast<int64>(m_body.size());
    if (!m_mimeType.empty())
        response->SetMimeType(m_mimeType);
    response->SetHeaderMap(m_headers);
    response->SetStatus(m_status);
}

bool RequestSigningSchemeHandler::ReadResponse(void* dataOut, int bytesToRead, int& bytesRead, CefRefPtr<CefCallback>) {
    return readResponseBody(m_body.data(), m_body.size(), m_readPosition, dataOut, bytesToRead, bytesRead);
}

void RequestSigningSchemeHandler::Cancel() {
    // Set first, so that a completion reported while the outgoing request is being cancelled is
    // ignored.
    m_cancelled = true;
    if (m_urlRequest) {
        m_urlRequest->Cancel();
        m_urlRequest = nullptr;
    }
    m_callback = nullptr;
}

}  // namespace Vorlyn
