// The engine's CefCookieManager over the browser process's cookie store: visits on TID_IO of a
// snapshot, SetCookie only on TID_IO, the store's folder and its writing.
// Thread: as CefCookieManager says.
#pragma once

#include "cef/cef_cookie.h"

namespace cef_engine {

class CookieManagerImpl : public CefCookieManager {
public:
    bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) override;
    bool VisitUrlCookies(const CefString& url, bool includeHttpOnly, CefRefPtr<CefCookieVisitor> visitor) override;
    bool SetCookie(const CefString& url, const CefCookie& cookie) override;
    bool DeleteCookies(const CefString& url, const CefString& cookie_name) override;
    bool SetStoragePath(const CefString& path, bool persist_session_cookies) override;
    bool FlushStore() override;

    // The one manager, for the life of the process.
    static CefRefPtr<CefCookieManager> instance();

private:
    IMPLEMENT_REFCOUNTING(CookieManagerImpl);
};

}  // namespace cef_engine
