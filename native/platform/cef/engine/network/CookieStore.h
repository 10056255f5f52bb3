// The browser process's cookie store: cookies set by the client, and by Set-Cookie lines of the
// loads that carry cookies; the Cookie header for a URL; persistence of cookies with an expiry in
// a file ("Cookies") under the storage folder.
// Thread: any (one lock); the cookie manager restricts SetCookie to TID_IO itself.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cef/cef_cookie.h"
#include "cef/engine/network/CookieFile.h"
#include "cef/engine/runtime/Mutex.h"

namespace cef_engine {

// One change of the store, as a mirror of it (WebKit's cookie jar) needs it: a cookie set (which
// replaces one of the same name, domain and path) or removed.
struct CookieChange {
    bool removed = false;
    StoredCookie cookie;
};
// `told` numbers the telling: the mirror passes it to mirrored() once the changes are applied.
// `whole`: the mirror lost what it held (mirrorLost) and is to hold every stored cookie, as the
// store has them when it applies the telling (`changes` is empty then).
typedef std::function<void(const std::vector<CookieChange>& changes, uint64_t told, bool whole)> CookieListener;

class CookieStore {
public:
    static CookieStore& instance();

    // Empty folder: memory only. Loads what the folder's file holds.
    void open(const std::string& folder);
    // Writes the persistent cookies; false when the file could not be written.
    bool flush();
    void clear();

    // False (with `why`) for a cookie refused for that URL. An expiry in the past deletes.
    bool set(const std::string& url, const CefCookie& cookie, std::string* why);
    // One Set-Cookie header value received for `url`.
    void storeFromHeader(const std::string& url, const std::string& header);
    // "a=1; b=2" for `url`, or "".
    std::string cookieHeader(const std::string& url, bool includeHttpOnly);
    // The cookies for `url` (all when url is empty), most specific path first.
    std::vector<CefCookie> cookies(const std::string& url, bool includeHttpOnly);
    // Every cookie as stored.
    std::vector<StoredCookie> storedCookies();
    // Deletes matching cookies: empty url = all, empty name = every name of the url.
    int remove(const std::string& url, const std::string& name);
    // Deletes one cookie exactly as a visitor saw it.
    void removeExact(const CefCookie& cookie);

    // `listener` hears every change made through set, storeFromHeader, remove and removeExact, after
    // it was made, on the thread that made it, outside the lock. Null stops it. A mirror that may
    // lose what it holds, or that must look for what changed it, gives `leaving`, asked (any thread,
    // outside the locks) before each whenMirrored, as what needs the mirror (a page's request) is
    // about to go to it: true, once per loss, calls mirrorLost() there.
    void setListener(CookieListener listener, std::function<bool()> leaving = nullptr);
    // The mirror lost every change it applied: it hears one whole telling, which whenMirrored waits
    // for as for any other. Nothing without a listener.
    void mirrorLost();
    // Changes that came from the mirror: applied without telling the listener. A set keeps the
    // creation time the store had for that cookie. In n log n of the store and the changes.
    void applyFromMirror(const std::vector<CookieChange>& changes);
    // The mirror applies its changes later, elsewhere; what needs them there asks to hear when it
    // holds them, and never waits for it.
    // The mirror has applied the telling `told` (or will never apply it).
    void mirrored(uint64_t told);
    // True when the mirror holds every change told so far (at once without a listener). Otherwise
    // false, and `then` runs once it does or the mirror stops, on the thread that reports it
    // (mirrored, setListener), outside the locks.
    bool whenMirrored(std::function<void()> then);

    // True for a domain the public may register under (".com", ".co.uk", ...).
    static bool isPublicSuffix(const std::string& domain);

private:
    CookieStore() {}
    CookieStore(const CookieStore&) = delete;
    CookieStore& operator=(const CookieStore&) = delete;
    void removeExpiredLocked() REQUIRES(mutex_);
    bool saveLocked() REQUIRES(mutex_);
    // Removes the entries `match` accepts; what was removed, as changes.
    std::vector<CookieChange> removeLocked(const std::function<bool(const StoredCookie&)>& match) REQUIRES(mutex_);
    void tell(const std::vector<CookieChange>& changes, bool whole = false);

    Mutex mutex_;
    std::vector<StoredCookie> entries_ GUARDED_BY(mutex_);
    std::string file_ GUARDED_BY(mutex_);
    CookieListener listener_ GUARDED_BY(mutex_);
    std::function<bool()> leaving_ GUARDED_BY(mutex_);

    // What is waiting for the mirror to apply the tellings up to its number.
    struct MirrorWaiter {
        uint64_t upTo;
        std::function<void()> then;
    };
    // Takes the waiters whose tellings are all applied.
    std::vector<MirrorWaiter> takeSatisfiedLocked() REQUIRES(mirrorMutex_);

    // The tellings the mirror has not applied yet, and who waits for them; a lock of their own.
    Mutex mirrorMutex_;
    uint64_t told_ GUARDED_BY(mirrorMutex_) = 0;
    std::set<uint64_t> unapplied_ GUARDED_BY(mirrorMutex_);
    std::vector<MirrorWaiter> waiters_ GUARDED_BY(mirrorMutex_);
};

}  // namespace cef_engine
