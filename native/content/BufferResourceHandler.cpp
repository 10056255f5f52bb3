/*
 * Serves bytes held in memory through the engine's sequence of calls: the request is accepted at
 * once, the headers follow, and the body is then drawn in pieces. m_offset carries the read
 * position from one ReadResponse to the next, so one handler answers one request.
 */
#include "content/BufferResourceHandler.h"

#include "net/ResponseBody.h"

namespace Vorlyn {
namespace Image {

BufferResourceHandler::BufferResourceHandler(const CefString& key, int status, const CefString& statusText,
                                             const CefString& mimeType, const CefResponse::HeaderMap& headers,
                                             const QByteArray& bytes)
    : m_key(key), m_status(status), m_statusText(statusText), m_mimeType(mimeType), m_headers(headers), m_bytes(bytes) {}

bool BufferResourceHandler::ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) {
    // Nothing has to be fetched, so the engine may ask for the headers before this method has even
    // returned.
    callback->Continue();
    return true;
}

void BufferResourceHandler::GetResponseHeaders(CefRefPtr<CefResponse> response, int64& responseLength, CefString&) {
    responseLength = m_bytes.size();
    response->SetMimeType(m_mimeType);
    CefResponse::HeaderMap headers = headersForServedBody(m_headers, static_cast<size_t>(m_bytes.size()));
    // The page reads the type from the headers as well, as it would from a server's answer.
    if (headers.find("Content-Type") == headers.end())
        headers.emplace("Content-Type", m_mimeType);
    response->SetHeaderMap(headers);
    response->SetStatus(m_status);
}

bool BufferResourceHandler::ReadResponse(void* dataOut, int bytesToRead, int& bytesRead, CefRefPtr<CefCallback>) {
    return readResponseBody(m_bytes.constData(), static_cast<size_t>(m_bytes.size()), m_offset, dataOut, bytesToRead,
                            bytesRead);
}

bool BufferResourceHandler::CanGetCookie(const CefCookie&) { return true; }

bool BufferResourceHandler::CanSetCookie(const CefCookie&) { return true; }

// The bytes belong to this object and no work is under way, so a cancelled load leaves nothing to
// stop.
void BufferResourceHandler::Cancel() {}

}  // namespace Image
}  // namespace Vorlyn
