/*
 * Puts the client's cookie calls through to the one CookieStore. Visits copy the matching cookies
 * first and hand them to the visitor in a task on TID_IO, so the store is not locked while client
 * code runs. Setting, deleting and flushing act on the store at once, in the caller's thread.
 */
#include "cef/engine/network/CookieManager.h"

#include <sys/stat.h>

#include "cef/cef_task.h"
#include "cef/engine/network/CookieStore.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/runtime/Tasks.h"

namespace cef_engine {
namespace {

// Visits a snapshot of the cookies on TID_IO.
bool visit(std::vector<CefCookie> cookies, CefRefPtr<CefCookieVisitor> visitor) {
    if (!visitor) return false;
    return postFunction(TID_IO, [cookies, visitor] {
        int total = static_cast<int>(cookies.size());
        // Index and total are those of the snapshot, so deletions during the visit do not shift
        // them.
        for (int i = 0; i < total; ++i) {
            bool remove = false;
            bool go = true;
            guardedCall("CefCookieVisitor::Visit", [&] { go = visitor->Visit(cookies[i], i, total, remove); });
            // The deletion comes before the check of `go`: a visitor that asks for removal and
            // returns false still has this last cookie deleted.
            if (remove) CookieStore::instance().removeExact(cookies[i]);
            if (!go) break;
        }
    });
}

}  // namespace

bool CookieManagerImpl::VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) {
    // An empty URL selects the whole store.
    return visit(CookieStore::instance().cookies(std::string(), true), visitor);
}

bool CookieManagerImpl::VisitUrlCookies(const CefString& url, bool includeHttpOnly,
                                        CefRefPtr<CefCookieVisitor> visitor) {
    return visit(CookieStore::instance().cookies(url.ToString(), includeHttpOnly), visitor);
}

bool CookieManagerImpl::SetCookie(const CefString& url, const CefCookie& cookie) {
    if (!CefCurrentlyOn(TID_IO)) {
        log(LOGSEVERITY_ERROR, "SetCookie called off the IO thread; refused");
        return false;
    }
    std::string why;
    // The pages' jar, in WebKit's network process, takes the cookie later: a page's request the
    // caller starts next (after telling the page, say) waits for it there, not this thread.
    if (CookieStore::instance().set(url.ToString(), cookie, &why)) return true;
    log(LOGSEVERITY_WARNING, "cookie \"" + cookie.name.ToString() + "\" for " + url.ToString() + " refused: " + why);
    return false;
}

// True says that the call was carried out, not that a cookie matched.
bool CookieManagerImpl::DeleteCookies(const CefString& url, const CefString& cookie_name) {
    CookieStore::instance().remove(url.ToString(), cookie_name.ToString());
    return true;
}

bool CookieManagerImpl::SetStoragePath(const CefString& path, bool) {
    std::string folder = path.ToString();
    if (!folder.empty()) mkdir(folder.c_str(), 0700);
    // The flush must come before open, which drops the cookies in memory and changes the file:
    // persistent cookies not yet written to the old folder would be lost.
    CookieStore::instance().flush();
    CookieStore::instance().open(folder);
    return true;
}

bool CookieManagerImpl::FlushStore() { return CookieStore::instance().flush(); }

CefRefPtr<CefCookieManager> CookieManagerImpl::instance() {
    static CefCookieManager* manager = [] {
        CefCookieManager* m = new CookieManagerImpl;
        m->AddRef();  // lives as long as the process
        return m;
    }();
    return manager;
}

}  // namespace cef_engine
