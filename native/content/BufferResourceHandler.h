#pragma once
// The answer of an art load the cache already holds: status, MIME type, headers and bytes given
// at construction (with "Content-Length" and, unless given, "Content-Type" for them), complete at
// once.
// Thread: the engine's IO thread.

#include <QByteArray>

#include "platform/cef/cef_resource_handler.h"

namespace Vorlyn {
namespace Image {

class BufferResourceHandler : public CefResourceHandler {
public:
    // `key` and `statusText` name the answer in the log only.
    BufferResourceHandler(const CefString& key, int status, const CefString& statusText, const CefString& mimeType,
                          const CefResponse::HeaderMap& headers, const QByteArray& bytes);

    bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& responseLength, CefString& redirectUrl) override;
    bool ReadResponse(void* dataOut, int bytesToRead, int& bytesRead, CefRefPtr<CefCallback> callback) override;
    bool CanGetCookie(const CefCookie& cookie) override;
    bool CanSetCookie(const CefCookie& cookie) override;
    void Cancel() override;

private:
    const CefString m_key;
    const int m_status;
    const CefString m_statusText;
    const CefString m_mimeType;
    const CefResponse::HeaderMap m_headers;
    const QByteArray m_bytes;
    int64 m_offset = 0;

    IMPLEMENT_REFCOUNTING(BufferResourceHandler);
};

}  // namespace Image
}  // namespace Vorlyn
