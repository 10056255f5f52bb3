// Cookies: CefCookie and the engine's cookie store behind CefCookieManager. Cookies are sent
// with and stored from page loads and page XMLHttpRequests, and for a CefURLRequest only with
// UR_FLAG_ALLOW_COOKIES. Cookies with an expiry persist in a file under the settings' cache_path.
// Thread: GetGlobalManager from any thread in the browser process (null elsewhere or outside
// CefInitialize..CefShutdown); SetCookie only on TID_IO (false elsewhere); visitors are called on
// TID_IO.
#pragma once

#include "cef/cef_base.h"
#include "cef/cef_string.h"
#include "cef/cef_time.h"

struct CefCookie {
    CefString name;
    CefString value;
    // Empty: host-only. A leading "." is added to a domain cookie.
    CefString domain;
    // Empty: "/".
    CefString path;
    bool secure = false;
    bool httponly = false;
    cef_time_t creation = {};
    cef_time_t last_access = {};
    bool has_expires = false;
    cef_time_t expires = {};
};

class CefCookieVisitor : public virtual CefBase {
public:
    // Once per cookie; set `deleteCookie` to delete it. False stops the visit.
    virtual bool Visit(const CefCookie& cookie, int count, int total, bool& deleteCookie) = 0;
};

class CefCookieManager : public virtual CefBase {
public:
    static CefRefPtr<CefCookieManager> GetGlobalManager();

    virtual bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) = 0;
    virtual bool VisitUrlCookies(const CefString& url, bool includeHttpOnly, CefRefPtr<CefCookieVisitor> visitor) = 0;
    // Synchronous, on TID_IO only: a page's request started after it returns carries the cookie.
    // It returns once the engine's store has the cookie; a page's next requests wait (at most
    // three seconds, never on TID_IO) until the pages' jar has it too.
    // False for a URL that is not http(s), a domain that does not domain-match the URL's host, a
    // public-suffix domain or an invalid name. An expiry in the past deletes the cookie.
    virtual bool SetCookie(const CefString& url, const CefCookie& cookie) = 0;
    // Empty url: every cookie; empty name: every cookie of the url.
    virtual bool DeleteCookies(const CefString& url, const CefString& cookie_name) = 0;
    // Moves the persistent store to `path` (a folder); empty keeps the store in memory.
    virtual bool SetStoragePath(const CefString& path, bool persist_session_cookies) = 0;
    virtual bool FlushStore() = 0;
};
