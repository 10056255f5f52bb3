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
// Pages are not trusted: a jar cookie whose name and value are over kMaxCookieBytes is left out,
// and only the first kMaxMirrored cookies of the jar are taken, each dropped one logged once per
// reading.
// Thread: made and destroyed on TID_UI; the store's changes may come from any thread.
#pragma once

#include <cstddef>
#include <memory>

typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;

namespace cef_engine {

class CookieBridge {
public:
    static constexpr size_t kMaxCookieBytes = 4096;
    static constexpr size_t kMaxMirrored = 3000;
    static constexpr unsigned kReadDelayMs = 100;

    // The jar of `data`'s cookie manager.
    explicit CookieBridge(WebKitWebsiteDataManager* data);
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
