#include "cef/engine/network/CookieBridge.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cef/cef_time.h"
#include "cef/engine/network/CookieJarProcess.h"
#include "cef/engine/network/CookieStore.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/Tasks.h"
#include "text/Ascii.h"

namespace cef_engine {
namespace {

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

// One cookie as a reading of the jar gave it; one read the same way at the next reading has not
// changed. `stored` is what the store was given of it.
struct JarCookie {
    std::string value;
    bool secure = false;
    bool httpOnly = false;
    int64_t expires = -1;  // none
    StoredCookie stored;

    bool sameAs(const JarCookie& o) const {
        return value == o.value && secure == o.secure && httpOnly == o.httpOnly && expires == o.expires;
    }
};

// Names one cookie of the jar as WebKit gives it.
std::string jarKeyOf(SoupCookie* c) {
    const char* domain = soup_cookie_get_domain(c);
    const char* path = soup_cookie_get_path(c);
    return std::string(domain ? domain : "") + '\n' + (path ? path : "") + '\n' + soup_cookie_get_name(c);
}

void logFailure(const char* what, GError* error) {
    if (!error) return;
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        log(LOGSEVERITY_WARNING, std::string("cookie jar: ") + what + " failed: " + error->message);
    g_error_free(error);
}

// One telling of the store's changes, put into the jar: the store hears when all its changes are
// in. A fill (every stored cookie, into a jar that lost what it held) is read back first, in the
// jar's generation it was made for, and made again where it did not land.
struct Telling {
    uint64_t told = 0;  // not a fill's
    size_t left = 0;
    bool fill = false;
    uint64_t generation = 0;
    unsigned attempt = 1;
    std::unordered_set<std::string> keys;  // the jar's names of the fill's cookies
};

}  // namespace

struct CookieBridge::State : std::enable_shared_from_this<CookieBridge::State> {
    WebKitWebsiteDataManager* data = nullptr;
    WebKitCookieManager* manager = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    gulong changedHandler = 0;
    // The bridge has ended: what still completes changes nothing.
    bool stopped = false;
    // WebKit's network process, whose end takes the jar along; the store asks it from any thread.
    std::shared_ptr<CookieJarProcess> process;
    // Counts the jars: each fill starts another, and what was under way for an earlier one is
    // ignored when it completes.
    uint64_t generation = 0;
    // Whether the process that holds the jar is watched: WebKit starts one only when it needs one,
    // and keeps the cookies it is given meanwhile for it.
    bool watching = false;
    // Every kRestartedReadMs while the jar's process is not watched or a fill is under way, the
    // process is looked for. WebKit's "changed" signal comes from the network process the cookie
    // manager first knew, and never from one started again: in a deaf jar the tick reads it after
    // the page's requests, readGapMs after the last reading (0: none is planned). `tickAt` is when
    // the tick due runs, in GLib's monotonic microseconds.
    guint tickDue = 0;
    gint64 tickAt = 0;
    unsigned readGapMs = 0;
    // What the store's threads read before a page's request leaves: whether the jar is deaf, and
    // whether the bridge was told of a request it has not taken yet (one telling for many).
    struct Requests {
        std::atomic<bool> deaf{false};
        std::atomic<bool> told{false};
    };
    std::shared_ptr<Requests> requests = std::make_shared<Requests>();
    std::function<void()> restarted;
    // The whole tellings whose fill is not in the jar yet: a later one supersedes an earlier, and
    // the store hears of them all once the last is in.
    std::vector<uint64_t> fillsOwed;
    // A reading is due (its timeout), under way, and the jar changed while it was.
    guint readDue = 0;
    bool reading = false;
    bool changedWhileReading = false;
    // The jar's cookies at the last reading: what differs at the next one goes to the store.
    std::unordered_map<std::string, JarCookie> jar;

    // Goes with the last operation that held it, after that operation's GTask (see letGo).
    ~State() {
        g_object_unref(cancellable);
        g_object_unref(manager);
        g_object_unref(data);
    }

    // One operation of the jar under way. It keeps the state, and with it WebKit's objects, until
    // it completes: a completion that comes after the end finds them all.
    struct Operation {
        std::shared_ptr<State> state;
        const char* what;
        std::shared_ptr<Telling> telling;  // a reading's: its fill, if it reads one back
        uint64_t generation = 0;
    };

    // A completed operation lets the state go. The operation's GTask holds the cookie manager until
    // just after its callback returns, and the manager's end reads its website data manager: when
    // the operation held the state last, the state goes on a later turn of the main context, after
    // the task.
    static void letGo(std::shared_ptr<State> state) {
        if (state.use_count() > 1) return;
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer held) {
                delete static_cast<std::shared_ptr<State>*>(held);
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<State>(std::move(state)), nullptr);
    }

    // TID_UI: puts the store's changes of the telling `told` into the jar.
    void mirror(const std::vector<CookieChange>& changes, uint64_t told, bool whole) {
        if (stopped || (changes.empty() && !whole)) {
            CookieStore::instance().mirrored(told);
            return;
        }
        if (whole) {
            startJar(told);
            return;
        }
        auto telling = std::make_shared<Telling>();
        telling->told = told;
        put(changes, telling);
    }

    // TID_UI: the jar holds nothing of what it was told before (a new network process, or the
    // bridge's start): every stored cookie goes in, and what was under way goes unheard.
    void startJar(uint64_t told) {
        ++generation;
        requests->deaf = deaf();
        fillsOwed.push_back(told);
        process->stop();
        watching = false;
        jar.clear();
        reading = false;
        changedWhileReading = false;
        if (readDue) g_source_remove(readDue);
        readDue = 0;
        fill(1);
    }

    void fill(unsigned attempt) {
        // What goes with the cookies goes where they go, and again where they did not land.
        if (process->endedOnce() && restarted) restarted();
        auto telling = std::make_shared<Telling>();
        telling->fill = true;
        telling->generation = generation;
        telling->attempt = attempt;
        std::vector<CookieChange> all;
        for (const StoredCookie& c : CookieStore::instance().storedCookies()) {
            SoupCookie* soup = soupOf(c);
            telling->keys.insert(jarKeyOf(soup));
            soup_cookie_free(soup);
            all.push_back(CookieChange{false, c});
        }
        if (all.empty())
            readJar(telling);
        else
            put(all, telling);
    }

    void put(const std::vector<CookieChange>& changes, const std::shared_ptr<Telling>& telling) {
        telling->left = changes.size();
        for (const CookieChange& change : changes) {
            SoupCookie* c = soupOf(change.cookie);
            if (change.removed)
                webkit_cookie_manager_delete_cookie(manager, c, cancellable,
                                                    changed<webkit_cookie_manager_delete_cookie_finish>,
                                                    new Operation{shared_from_this(), "a deletion", telling});
            else
                webkit_cookie_manager_add_cookie(manager, c, cancellable,
                                                 changed<webkit_cookie_manager_add_cookie_finish>,
                                                 new Operation{shared_from_this(), "an addition", telling});
            soup_cookie_free(c);
        }
    }

    template <gboolean (*Finish)(WebKitCookieManager*, GAsyncResult*, GError**)>
    static void changed(GObject* manager, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Operation> op(static_cast<Operation*>(data));
        GError* error = nullptr;
        Finish(WEBKIT_COOKIE_MANAGER(manager), result, &error);
        logFailure(op->what, error);
        if (--op->telling->left == 0) {
            if (!op->telling->fill)
                CookieStore::instance().mirrored(op->telling->told);
            else if (op->telling->generation == op->state->generation && !op->state->stopped)
                op->state->readJar(op->telling);
        }
        letGo(std::move(op->state));
    }

    // A page that sets a thousand cookies makes the jar change a thousand times in a moment: the
    // jar is read once for them all, kReadDelayMs after the first, and once more after a reading
    // during which it changed.
    static void onChanged(WebKitCookieManager*, gpointer self) { static_cast<State*>(self)->jarChanged(); }
    void jarChanged() {
        if (stopped) return;
        if (reading)
            changedWhileReading = true;
        else
            readSoon();
    }
    void readSoon() {
        if (readDue) return;
        // The bridge's end removes the timeout before the state can go.
        readDue = g_timeout_add(kReadDelayMs, [](gpointer self) {
            static_cast<State*>(self)->readDue = 0;
            static_cast<State*>(self)->readJar();
            return G_SOURCE_REMOVE;
        }, this);
    }

    // TID_UI: reads the whole jar, then applies what changed to the store; `fill`: the fill it
    // reads back.
    void readJar(std::shared_ptr<Telling> fill = nullptr) {
        reading = true;
        changedWhileReading = false;
        webkit_cookie_manager_get_all_cookies(manager, cancellable, onJarRead,
                                              new Operation{shared_from_this(), "reading", std::move(fill),
                                                            generation});
    }

    static void onJarRead(GObject* m, GAsyncResult* r, gpointer data) {
        std::unique_ptr<Operation> op(static_cast<Operation*>(data));
        State& self = *op->state;
        GError* error = nullptr;
        GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(m), r, &error);
        if (op->generation == self.generation && !self.stopped) {
            self.reading = false;
            if (error) {
                logFailure(op->what, error);
                // A deaf jar is read again as planned.
                self.planTick();
            } else {
                self.readingDone(cookies, op->telling);
            }
            if (self.changedWhileReading && !self.stopped) self.readSoon();
        } else if (error) {
            g_error_free(error);
        }
        g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        letGo(std::move(op->state));
    }

    void readingDone(GList* cookies, const std::shared_ptr<Telling>& filled) {
        // A network process that ended answers what was asked of it with an empty jar: that is no
        // reading, and its end makes the next jar.
        if (process->ended()) {
            if (process->takeEnd()) CookieStore::instance().mirrorLost();
            return;
        }
        if (!filled) {
            // While no process is watched, WebKit answers from none (an empty jar), or from one it
            // started after another ended unseen: the jar is filled again rather than taken.
            if (!watching)
                CookieStore::instance().mirrorLost();
            else if (deaf())
                readInDeafJar(applyJar(cookies));
            else
                applyJar(cookies);
            return;
        }
        // The fill went to the process WebKit knew when it was made, which may have been one that
        // had just ended: the jar then holds none of it, and it is made again.
        bool landed = filled->keys.empty();
        for (GList* i = cookies; i && !landed; i = i->next)
            landed = filled->keys.count(jarKeyOf(static_cast<SoupCookie*>(i->data))) != 0;
        if (!landed && filled->attempt < kMaxFillAttempts) {
            fill(filled->attempt + 1);
            return;
        }
        if (!landed)
            log(LOGSEVERITY_ERROR, "cookie jar: WebKit's network process did not take the engine's cookies (" +
                                       std::to_string(filled->attempt) + " attempts)");
        applyJar(cookies);
        watching = process->watch();
        for (uint64_t told : fillsOwed) CookieStore::instance().mirrored(told);
        fillsOwed.clear();
        // The page's requests held for the fill leave now.
        readGapMs = deaf() ? kRestartedReadMs : 0;
        planTick();
    }

    // A jar filled again may be a process the cookie manager's "changed" signal never comes from.
    bool deaf() const { return generation > 1; }

    // TID_UI: a page's request has left for WebKit's network process, whose answer may set cookies.
    void requestLeft() {
        requests->told = false;
        if (stopped || !deaf()) return;
        readGapMs = kRestartedReadMs;
        planTick();
    }

    // Arms the tick for what it has to do next; one armed to run sooner stays.
    void planTick() {
        const unsigned ms = !fillsOwed.empty() || !watching ? kRestartedReadMs : deaf() ? readGapMs : 0;
        if (!ms) {
            if (tickDue) g_source_remove(tickDue);
            tickDue = 0;
            return;
        }
        const gint64 at = g_get_monotonic_time() + static_cast<gint64>(ms) * 1000;
        if (tickDue && tickAt <= at) return;
        if (tickDue) g_source_remove(tickDue);
        tickAt = at;
        // The bridge's end removes the timeout before the state can go.
        tickDue = g_timeout_add(ms, [](gpointer self) -> gboolean {
            static_cast<State*>(self)->tickDue = 0;
            static_cast<State*>(self)->tick();
            return G_SOURCE_REMOVE;
        }, this);
    }

    // TID_UI.
    void tick() {
        // While a fill is under way, its own reading watches the process it went to. A process
        // found only now may be one started after another had ended unseen, which holds none of
        // the cookies WebKit was given before: the jar is filled again.
        if (fillsOwed.empty() && !watching) {
            if (process->watch()) CookieStore::instance().mirrorLost();
        } else if (fillsOwed.empty() && deaf() && readGapMs && !reading && !readDue) {
            // Its end plans the next tick.
            readJar();
            return;
        }
        planTick();
    }

    // TID_UI: after a reading of a deaf jar, the gap to the next one.
    void readInDeafJar(bool changed) {
        // The page's script may set a cookie at any time, and no request need follow it before the
        // client quits or the process ends again: a quiet jar is still read, if seldom.
        readGapMs = changed ? kRestartedReadMs : std::min(readGapMs * 2, kLongestReadGapMs);
        planTick();
    }

    // Hands the store what differs from the last reading; whether anything did. A page may hold
    // thousands of cookies: one the reading left as it was costs a lookup, and only what changed
    // is made the store's.
    bool applyJar(GList* cookies) {
        std::vector<CookieChange> changes;
        std::unordered_map<std::string, JarCookie> now;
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
            JarCookie read;
            read.value = soup_cookie_get_value(c);
            read.secure = soup_cookie_get_secure(c);
            read.httpOnly = soup_cookie_get_http_only(c);
            if (GDateTime* expires = soup_cookie_get_expires(c)) read.expires = g_date_time_to_unix(expires);
            std::string key = jarKeyOf(c);
            auto before = jar.find(key);
            if (before != jar.end() && before->second.sameAs(read)) {
                read.stored = std::move(before->second.stored);
            } else {
                read.stored = storedOf(c);
                changes.push_back(CookieChange{false, read.stored});
            }
            now.emplace(std::move(key), std::move(read));
        }
        if (oversized)
            log(LOGSEVERITY_WARNING, "cookie jar: " + std::to_string(oversized) + " cookies over " +
                                         std::to_string(kMaxCookieBytes) + " bytes left out of the engine's store");
        if (beyond)
            log(LOGSEVERITY_WARNING, "cookie jar: " + std::to_string(beyond) + " cookies beyond the first " +
                                         std::to_string(kMaxMirrored) + " left out of the engine's store");
        for (auto& read : jar)
            if (!now.count(read.first)) changes.push_back(CookieChange{true, std::move(read.second.stored)});
        jar = std::move(now);
        CookieStore::instance().applyFromMirror(changes);
        return !changes.empty();
    }
};

CookieBridge::CookieBridge(WebKitWebsiteDataManager* data, std::function<void()> restarted)
    : state_(std::make_shared<State>()) {
    state_->restarted = std::move(restarted);
    state_->data = WEBKIT_WEBSITE_DATA_MANAGER(g_object_ref(data));
    WebKitCookieManager* manager = webkit_website_data_manager_get_cookie_manager(data);
    state_->manager = WEBKIT_COOKIE_MANAGER(g_object_ref(manager));
    webkit_cookie_manager_set_accept_policy(manager, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
    state_->changedHandler = g_signal_connect(manager, "changed", G_CALLBACK(State::onChanged), state_.get());
    std::weak_ptr<State> weak = state_;
    state_->process = std::make_shared<CookieJarProcess>([] { CookieStore::instance().mirrorLost(); });
    std::shared_ptr<CookieJarProcess> process = state_->process;
    std::shared_ptr<State::Requests> requests = state_->requests;
    CookieStore::instance().setListener(
        [weak](const std::vector<CookieChange>& changes, uint64_t told, bool whole) {
            postFunction(TID_UI, [weak, changes, told, whole] {
                if (auto s = weak.lock())
                    s->mirror(changes, told, whole);
                else
                    CookieStore::instance().mirrored(told);
            });
        },
        [process, requests, weak] {
            if (requests->deaf && !requests->told.exchange(true))
                postFunction(TID_UI, [weak] {
                    if (auto s = weak.lock()) s->requestLeft();
                });
            return process->takeEnd();
        });
    // The jar is filled as after a restart, and its own cookies reach the store.
    CookieStore::instance().mirrorLost();
}

CookieBridge::~CookieBridge() {
    CookieStore::instance().setListener(nullptr);
    State& s = *state_;
    s.stopped = true;
    g_signal_handler_disconnect(s.manager, s.changedHandler);
    if (s.readDue) g_source_remove(s.readDue);
    s.readDue = 0;
    if (s.tickDue) g_source_remove(s.tickDue);
    s.tickDue = 0;
    s.process->stop();
    g_cancellable_cancel(s.cancellable);
    // The operations still under way hold the state; it goes with the last of them.
}

}  // namespace cef_engine
