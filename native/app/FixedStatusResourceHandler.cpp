/*
 * Answers a request with a stored status line and an empty body.
 */
#include "app/FixedStatusResourceHandler.h"

namespace Vorlyn {

FixedStatusResourceHandler::FixedStatusResourceHandler(int status, const CefString& statusText)
    : m_status(status), m_statusText(statusText) {}

bool FixedStatusResourceHandler::ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) {
    // The headers are known already, so the engine may go on at once; returning true takes the
    // request on.
    callback->Continue();
    return true;
}

void FixedStatusResourceHandler::GetResponseHeaders(CefRefPtr<CefResponse> response, int64& responseLength,
                                                    CefString&) {
    response->SetStatus(m_status);
    response->SetStatusText(m_statusText);
    responseLength = 0;
}

bool FixedStatusResourceHandler::ReadResponse(void*, int, int& bytesRead, CefRefPtr<CefCallback>) {
    bytesRead = 0;
    // False with zero bytes tells the engine that the response is complete.
    return false;
}

}  // namespace Vorlyn
