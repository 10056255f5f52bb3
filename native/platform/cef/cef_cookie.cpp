/*
 * Implements the cookie manager as a thin layer without state of its own over the CookieStore
 * singleton. Setting, deleting and flushing go straight to the store on the calling thread. Visits
 * instead take a list of cookies at the time of the call and post a task to TID_IO that shows them
 * to the visitor one by one.
 */
#include "platform/cef/cef_cookie.h"

#include <sys/stat.h>

#include "platform/cef/cef_task.h"
#include "platform/cef/engine/BrowserContext.h"
#include "platform/cef/engine/CookieStore.h"
#include "platform/cef/engine/Engine.h"
#include "platform/cef/engine/EngineLog.h"

namespace {

using cef_engine::CookieStore;

// Visits a snapshot of the cookies on TID_IO.
bool visit(std::vector<CefCookie> cookies, CefRefPtr<CefCookieVisitor> visitor) {
    if (!visitor) return false;
    // The task holds its own copy of the list and a reference to the visitor, so both outlive the
    // caller. The result says whether the task was posted, not that any cookie was visited.
    return cef_engine::postFunction(TID_IO, [cookies, visitor] {
        int total = static_cast<int>(cookies.size());
        for (int i = 0; i < total; ++i) {
            bool remove = false;
            bool go = true;
            cef_engine::guardedCall("CefCookieVisitor::Visit", [&] { go = visitor->Visit(cookies[i], i, total, remove); });
            // Deletes from the store, not from the list being walked, so indexes and `total` stay
            // the same. It comes before the `go` test, so a visitor can delete a cookie and stop
            // at it in one call.
            if (remove) CookieStore::instance().removeExact(cookies[i]);
            if (!go) break;
        }
    });
}

class CookieManagerImpl : public CefCookieManager {
public:
    bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) override {
        return visit(CookieStore::instance().cookies(std::string(), true), visitor);
    }
    bool VisitUrlCookies(const CefString& url, bool includeHttpOnly, CefRefPtr<CefCookieVisitor> visitor) override {
        return visit(CookieStore::instance().cookies(url.ToString(), includeHttpOnly), visitor);
    }
    bool SetCookie(const CefString& url, const CefCookie& cookie) override {
        if (!CefCurrentlyOn(TID_IO)) {
            cef_engine::log(LOGSEVERITY_ERROR, "SetCookie called off the IO thread; refused");
            return false;
        }
        std::string why;
        if (CookieStore::instance().set(url.ToString(), cookie, &why)) return true;
        cef_engine::log(LOGSEVERITY_WARNING, "cookie \"" + cookie.name.ToString() + "\" for " + url.ToString() +
                                                 " refused: " + why);
        return false;
    }
    bool DeleteCookies(const CefString& url, const CefString& cookie_name) override {
        CookieStore::instance().remove(url.ToString(), cookie_name.ToString());
        return true;
    }
    bool SetStoragePath(const CefString& path, bool) override {
        std::string folder = path.ToString();
        // Mode 0700 gives access to the owner alone. mkdir makes only the last folder of the path,
        // and fails harmlessly if it already exists.
        if (!folder.empty()) mkdir(folder.c_str(), 0700);
        // Flushed before open, while the store still has its previous folder.
        CookieStore::instance().flush();
        CookieStore::instance().open(folder);
        return true;
    }
    bool FlushStore() override { return CookieStore::instance().flush(); }

private:
    IMPLEMENT_REFCOUNTING(CookieManagerImpl);
};

}  // namespace

CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager() {
    // Tested on each call, ahead of the static, so null is returned again once the context has
    // gone, even though the manager object still exists.
    if (!cef_engine::browserContext()) return nullptr;
    static CefCookieManager* manager = [] {
        CefCookieManager* m = new CookieManagerImpl;
        // This extra reference keeps the count above zero when callers release theirs; the static
        // is a plain pointer and holds none.
        m->AddRef();  // lives as long as the process
        return m;
    }();
    return manager;
}
