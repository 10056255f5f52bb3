// Keeps WebKit's cookie jar (the pages' cookies, in WebKit's network process) and the engine's
// CookieStore (libcurl's, the client's CefCookieManager) the same. The store stays authoritative
// for the engine's own loads. Every change of the store (the client's SetCookie and deletions,
// Set-Cookie lines of the engine's loads) is mirrored into the jar on TID_UI; changes WebKit
// reports of its jar (its "changed" signal, once per cookie a page sets) make the bridge read the
// whole jar once per burst (kReadDelayMs after the first change, again after a reading during
// which the jar changed) and apply to the store what differs from the last reading, without
// mirroring that back. A cookie the jar held and no longer holds is removed from the store. The
// jar accepts every cookie (WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS), as the store does. The store hears
// when each of its changes is in the jar (CookieStore::mirrored). At start the store's cookies go
// into the jar and the jar's into the store.
// The jar lives in WebKit's network process and ends with it (a crash, a kill); WebKit starts
// another at the next need, with an empty jar, and says nothing. The bridge watches that process
// (CookieJarProcess); its end, seen on TID_UI or by the store before a page's request is let go
// (CookieStore::whenMirrored), makes the store tell every cookie again, as at start, and the page's
// requests wait for it. The fill is read back and made again (kMaxFillAttempts in all) where it
// went to the process that had ended. WebKit starts its network process only when it needs it
// (and hands it the cookies it was given meanwhile): while none is watched, it is looked for every
// kRestartedReadMs. WebKit's "changed" signal never comes from a process it started again (it
// asks only the first one to report), so from then on the jar is read while the page could change
// it: kRestartedReadMs after a page's request leaves (its answer may set cookies, and so may the
// page's script, acting on it), then at gaps that double while the jar stays as it was, up to
// kLongestReadGapMs, which go on until the page's next request (a cookie the page's script sets
// with no request after it reaches the store within that gap, and survives another restart).
// A reading answered by a process that has ended is no reading: it removes nothing from the store.
// WebKit keeps the cookies itself only in a file of its own (its persistent storage), which holds
// no session cookies and would be a second store beside the engine's, which its own loads read.
// Pages are not trusted: a jar cookie whose name and value are over kMaxCookieBytes is left out,
// and only the first kMaxMirrored cookies of the jar are taken, each dropped one logged once per
// reading.
// Thread: made and destroyed on TID_UI; the store's changes may come from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;

namespace cef_engine {

class CookieBridge {
public:
    static constexpr size_t kMaxCookieBytes = 4096;
    static constexpr size_t kMaxMirrored = 3000;
    static constexpr unsigned kReadDelayMs = 100;
    static constexpr unsigned kRestartedReadMs = 1000;
    static constexpr unsigned kLongestReadGapMs = 32000;
    static constexpr unsigned kMaxFillAttempts = 3;

    // The jar of `data`'s cookie manager. `restarted` runs when WebKit's network process has
    // ended, before the store's cookies go into the next one: what else that process must hold goes
    // to it then.
    explicit CookieBridge(WebKitWebsiteDataManager* data, std::function<void()> restarted = nullptr);
    // Stops both directions at once; answers still on their way are ignored. The jar's operations
    // still under way keep WebKit's cookie manager and its website data manager (which the
    // manager's end reads) until they complete, however late, then let them go.
    ~CookieBridge();
    CookieBridge(const CookieBridge&) = delete;
    CookieBridge& operator=(const CookieBridge&) = delete;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace cef_engine
