#include "cef/engine/network/CookieBridge.h"

#include <webkit2/webkit2.h>

#include <cstring>
#include <memory>
#include <set>
#include <tuple>

#include "cef/cef_time.h"
#include "cef/engine/network/CookieStore.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/Tasks.h"
#include "text/Ascii.h"

namespace cef_engine {
namespace {

// What names one cookie: a set of another with the same key replaces it.
typedef std::tuple<std::string, bool, std::string, std::string> CookieKey;

CookieKey keyOf(const StoredCookie& c) {
    return CookieKey(c.domain, c.hostOnly, c.cookie.path.ToString(), c.cookie.name.ToString());
}

StoredCookie storedOf(SoupCookie* c) {
    StoredCookie s;
    const char* domain = soup_cookie_get_domain(c);
    std::string d = domain ? domain : "";
    s.hostOnly = d.empty() || d[0] != '.';
    s.domain = Text::asciiLower(s.hostOnly ? d : d.substr(1));
    s.cookie.name = soup_cookie_get_name(c);
    s.cookie.value = soup_cookie_get_value(c);
    s.cookie.domain = s.hostOnly ? s.domain : "." + s.domain;
    const char* path = soup_cookie_get_path(c);
    s.cookie.path = path && *path == '/' ? path : "/";
    s.cookie.secure = soup_cookie_get_secure(c);
    s.cookie.httponly = soup_cookie_get_http_only(c);
    if (GDateTime* expires = soup_cookie_get_expires(c)) {
        s.cookie.has_expires = true;
        s.cookie.expires = CefTime(static_cast<time_t>(g_date_time_to_unix(expires)));
    }
    return s;
}

SoupCookie* soupOf(const StoredCookie& s) {
    const std::string domain = s.hostOnly ? s.domain : "." + s.domain;
    SoupCookie* c = soup_cookie_new(s.cookie.name.ToString().c_str(), s.cookie.value.ToString().c_str(), domain.c_str(),
                                    s.cookie.path.ToString().c_str(), -1);
    soup_cookie_set_secure(c, s.cookie.secure);
    soup_cookie_set_http_only(c, s.cookie.httponly);
    if (s.cookie.has_expires) {
        GDateTime* expires = g_date_time_new_from_unix_utc(CefTime(s.cookie.expires).GetTimeT());
        if (expires) {
            soup_cookie_set_expires(c, expires);
            g_date_time_unref(expires);
        }
    }
    return c;
}

void logFailure(const char* what, GError* error);

// The jar's operations under way (TID_UI). Each holds the cookie manager until it completes, and
// WebKit's manager must not be let go after its web context: the bridge's end waits for them.
int g_inFlight = 0;

// One telling of the store's changes, put into the jar: the store hears when all its changes are
// in (0: a telling the store did not number).
struct Telling {
    uint64_t told = 0;
    size_t left = 0;
};

// One change of the jar under way; `what` names it for the log.
struct JarChange {
    const char* what;
    std::shared_ptr<Telling> telling;
};

template <gboolean (*Finish)(WebKitCookieManager*, GAsyncResult*, GError**)>
void finished(GObject* manager, GAsyncResult* result, gpointer data) {
    --g_inFlight;
    std::unique_ptr<JarChange> change(static_cast<JarChange*>(data));
    GError* error = nullptr;
    Finish(WEBKIT_COOKIE_MANAGER(manager), result, &error);
    logFailure(change->what, error);
    if (--change->telling->left == 0 && change->telling->told) CookieStore::instance().mirrored(change->telling->told);
}

void logFailure(const char* what, GError* error) {
    if (!error) return;
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        log(LOGSEVERITY_WARNING, std::string("cookie jar: ") + what + " failed: " + error->message);
    g_error_free(error);
}

}  // namespace

struct CookieBridge::State : std::enable_shared_from_this<CookieBridge::State> {
    WebKitCookieManager* manager = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    gulong changedHandler = 0;
    // The jar's cookies at the last reading: one gone from the jar since goes from the store too.
    std::set<CookieKey> jar;

    ~State() { g_object_unref(cancellable); }

    // TID_UI: puts the store's changes of the telling `told` into the jar.
    void mirror(const std::vector<CookieChange>& changes, uint64_t told) {
        if (changes.empty()) {
            if (told) CookieStore::instance().mirrored(told);
            return;
        }
        auto telling = std::make_shared<Telling>();
        telling->told = told;
        telling->left = changes.size();
        for (const CookieChange& change : changes) {
            SoupCookie* c = soupOf(change.cookie);
            ++g_inFlight;
            if (change.removed)
                webkit_cookie_manager_delete_cookie(manager, c, cancellable,
                                                    finished<webkit_cookie_manager_delete_cookie_finish>,
                                                    new JarChange{"a deletion", telling});
            else
                webkit_cookie_manager_add_cookie(manager, c, cancellable,
                                                 finished<webkit_cookie_manager_add_cookie_finish>,
                                                 new JarChange{"an addition", telling});
            soup_cookie_free(c);
        }
    }

    // TID_UI: reads the whole jar, then applies it to the store.
    void readJar() {
        ++g_inFlight;
        webkit_cookie_manager_get_all_cookies(manager, cancellable, onJarRead,
                                              new std::weak_ptr<State>(shared_from_this()));
    }

    static void onJarRead(GObject* m, GAsyncResult* r, gpointer weak) {
        --g_inFlight;
        std::shared_ptr<State> self = static_cast<std::weak_ptr<State>*>(weak)->lock();
        delete static_cast<std::weak_ptr<State>*>(weak);
        GError* error = nullptr;
        GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(m), r, &error);
        if (!self) {
            g_clear_error(&error);
            g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            return;
        }
        if (error) {
            logFailure("reading", error);
            return;
        }
        self->applyJar(cookies);
        g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    }

    void applyJar(GList* cookies) {
        std::vector<CookieChange> changes;
        std::set<CookieKey> now;
        size_t oversized = 0, beyond = 0;
        for (GList* i = cookies; i; i = i->next) {
            auto* c = static_cast<SoupCookie*>(i->data);
            if (strlen(soup_cookie_get_name(c)) + strlen(soup_cookie_get_value(c)) > kMaxCookieBytes) {
                ++oversized;
                continue;
            }
            if (now.size() >= kMaxMirrored) {
                ++beyond;
                continue;
            }
            StoredCookie s = storedOf(c);
            now.insert(keyOf(s));
            changes.push_back(CookieChange{false, std::move(s)});
        }
        if (oversized)
            log(LOGSEVERITY_WARNING, "cookie jar: " + std::to_string(oversized) + " cookies over " +
                                         std::to_string(kMaxCookieBytes) + " bytes left out of the engine's store");
        if (beyond)
            log(LOGSEVERITY_WARNING, "cookie jar: " + std::to_string(beyond) + " cookies beyond the first " +
                                         std::to_string(kMaxMirrored) + " left out of the engine's store");
        for (const CookieKey& k : jar) {
            if (now.count(k)) continue;
            CookieChange gone;
            gone.removed = true;
            std::tie(gone.cookie.domain, gone.cookie.hostOnly, std::ignore, std::ignore) = k;
            gone.cookie.cookie.path = std::get<2>(k);
            gone.cookie.cookie.name = std::get<3>(k);
            changes.push_back(std::move(gone));
        }
        jar = std::move(now);
        CookieStore::instance().applyFromMirror(changes);
    }

    static void onChanged(WebKitCookieManager*, gpointer self) { static_cast<State*>(self)->readJar(); }
};

CookieBridge::CookieBridge(WebKitCookieManager* manager) : state_(std::make_shared<State>()) {
    state_->manager = WEBKIT_COOKIE_MANAGER(g_object_ref(manager));
    webkit_cookie_manager_set_accept_policy(manager, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
    state_->changedHandler = g_signal_connect(manager, "changed", G_CALLBACK(State::onChanged), state_.get());
    std::weak_ptr<State> weak = state_;
    CookieStore::instance().setListener([weak](const std::vector<CookieChange>& changes, uint64_t told) {
        postFunction(TID_UI, [weak, changes, told] {
            if (auto s = weak.lock())
                s->mirror(changes, told);
            else
                CookieStore::instance().mirrored(told);
        });
    });
    std::vector<CookieChange> all;
    for (const StoredCookie& c : CookieStore::instance().storedCookies()) all.push_back(CookieChange{false, c});
    state_->mirror(all, 0);
    state_->readJar();
}

CookieBridge::~CookieBridge() {
    CookieStore::instance().setListener(nullptr);
    g_signal_handler_disconnect(state_->manager, state_->changedHandler);
    g_cancellable_cancel(state_->cancellable);
    // Cancelled operations still complete through the main context, each letting the manager go
    // then: they must do so while the web context lives.
    const gint64 deadline = g_get_monotonic_time() + kDrainDeadlineUs;
    while (g_inFlight > 0 && g_get_monotonic_time() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    if (g_inFlight > 0)
        log(LOGSEVERITY_WARNING,
            "cookie jar: " + std::to_string(g_inFlight) + " operations still under way at the end");
    g_object_unref(state_->manager);
    state_->manager = nullptr;
}

}  // namespace cef_engine
