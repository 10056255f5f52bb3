/*
 * Gives fixed answers to the engine's callbacks: true to both cookie questions, nothing for
 * progress, and false for credentials, without keeping the callback that could supply them later.
 */
#include "net/RelayResourceHandler.h"

namespace Vorlyn {

bool RelayResourceHandler::CanGetCookie(const CefCookie&) { return true; }

bool RelayResourceHandler::CanSetCookie(const CefCookie&) { return true; }

void RelayResourceHandler::OnUploadProgress(CefRefPtr<CefURLRequest>, int64, int64) {}

void RelayResourceHandler::OnDownloadProgress(CefRefPtr<CefURLRequest>, int64, int64) {}

bool RelayResourceHandler::GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                                              CefRefPtr<CefAuthCallback>) {
    return false;
}

}  // namespace Vorlyn
