// Keeps WebKit's cookie jar (the pages' cookies, in WebKit's network process) and the engine's
// CookieStore (libcurl's, the client's CefCookieManager) the same. The store stays authoritative
// for the engine's own loads. Every change of the store (the client's SetCookie and deletions,
// Set-Cookie lines of the engine's loads) is mirrored into the jar on TID_UI; every change WebKit
// reports of its jar (its "changed" signal) makes the bridge read the whole jar again and apply
// what differs to the store, without mirroring that back. A cookie the jar held and no longer holds
// is removed from the store. The jar accepts every cookie (WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS), as
// the store does. The store hears when each of its changes is in the jar (CookieStore::mirrored).
// At start the store's cookies go into the jar and the jar's into the store.
// Pages are not trusted: a jar cookie whose name and value are over kMaxCookieBytes is left out,
// and only the first kMaxMirrored cookies of the jar are taken, each dropped one logged once per
// reading.
// Thread: made and destroyed on TID_UI; the store's changes may come from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

typedef struct _WebKitCookieManager WebKitCookieManager;

namespace cef_engine {

class CookieBridge {
public:
    static constexpr size_t kMaxCookieBytes = 4096;
    static constexpr size_t kMaxMirrored = 3000;
    // How long the end waits for the jar's cancelled operations to complete.
    static constexpr int64_t kDrainDeadlineUs = 2'000'000;

    explicit CookieBridge(WebKitCookieManager* manager);
    // Stops both directions; answers still on their way are ignored. Runs the main context until
    // the jar's operations have completed (at most kDrainDeadlineUs), since each holds WebKit's
    // cookie manager, which must not outlive its web context. TID_UI, outside a dispatch of it.
    ~CookieBridge();
    CookieBridge(const CookieBridge&) = delete;
    CookieBridge& operator=(const CookieBridge&) = delete;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace cef_engine
