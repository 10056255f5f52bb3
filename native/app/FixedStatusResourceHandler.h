#pragma once
// A resource handler that answers its one request at once with a fixed HTTP status and no body.
// It stands in where a scheme or a cache has no real answer yet (501 Not Implemented, 404 Not
// Found), so a request to it ends promptly and visibly instead of hanging or failing as unknown.
// Thread: the engine's IO thread, as every resource handler.

#include "platform/cef/cef_resource_handler.h"

namespace Vorlyn {

class FixedStatusResourceHandler : public CefResourceHandler {
public:
    FixedStatusResourceHandler(int status, const CefString& statusText);

    bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& responseLength, CefString& redirectUrl) override;
    bool ReadResponse(void* dataOut, int bytesToRead, int& bytesRead, CefRefPtr<CefCallback> callback) override;
    void Cancel() override {}

private:
    const int m_status;
    const CefString m_statusText;

    IMPLEMENT_REFCOUNTING(FixedStatusResourceHandler);
};

}  // namespace Vorlyn
