/*
 * Holds the process's cookies in entries_, picks those that go with a URL, and loads and saves the
 * persistent ones. set, remove and removeExact change entries_ under mutex_, then tell the
 * listener under a rising number once the lock is released. The mirror hands the number back
 * through mirrored, and whenMirrored keeps callers waiting until the numbers told before them are
 * back. applyFromMirror works the other way and tells nobody. mutex_ covers the cookies, the file
 * name and the listener, mirrorMutex_ the numbers and waiters; the two are not held together.
 */
#include "cef/engine/network/CookieStore.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "cef/cef_url.h"
#include "cef/engine/network/CookieFile.h"
#include "cef/engine/network/CookieSyntax.h"
#include "cef/engine/runtime/EngineLog.h"
#include "text/Ascii.h"

namespace cef_engine {
namespace {

// The public suffixes the engine knows: top-level domains and the usual second-level registries.
const char* const kPublicSuffixes[] = {
    "com", "net", "org", "edu", "gov", "mil", "int", "info", "biz", "io", "uk", "de", "fr", "jp", "au", "ca",
    "es", "it", "nl", "br", "in", "cn", "ru", "se", "no", "dk", "fi", "ch", "at", "be", "ie", "nz", "mx",
    "co.uk", "org.uk", "ac.uk", "gov.uk", "me.uk", "ltd.uk", "plc.uk", "co.jp", "ne.jp", "or.jp", "com.au",
    "net.au", "org.au", "co.nz", "com.br", "com.mx", "co.in", "com.cn", "co.za", "localhost",
};

// REQUIRES: cookiePath starts with "/" (set and the file reader see to it).
bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath == cookiePath) return true;
    if (requestPath.rfind(cookiePath, 0) != 0) return false;
    // "/foo" matches "/foo/bar" but not "/foobar". The index is in range, as the request path is
    // longer than its prefix here.
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// "/a/b/c" gives "/a/b"; "/a" and a path without a slash give "/".
std::string defaultPath(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

time_t timeOf(const cef_time_t& t) { return CefTime(t).GetTimeT(); }


struct UrlFacts {
    bool ok = false;
    bool secure = false;
    std::string host, path;
};

// `ok` stays false for a URL that does not parse, has another scheme than http(s) or has no host;
// callers must check it before using the rest.
UrlFacts factsOf(const std::string& url) {
    UrlFacts f;
    CefURLParts parts;
    if (!CefParseURL(url, parts)) return f;
    std::string scheme = parts.scheme.ToString();
    if (scheme != "http" && scheme != "https") return f;
    f.ok = !parts.host.empty();
    f.secure = scheme == "https";
    f.host = parts.host.ToString();
    f.path = parts.path.ToString();
    return f;
}

// What names one cookie: a set of another with the same key replaces it.
typedef std::tuple<std::string, bool, std::string, std::string> CookieKey;

// The host-only flag is part of the key, so a cookie for the host example.com alone and one for
// example.com with its subdomains exist side by side.
CookieKey keyOf(const StoredCookie& c) {
    return CookieKey(c.domain, c.hostOnly, c.cookie.path.ToString(), c.cookie.name.ToString());
}

// keyOf(a) == keyOf(b), without making the keys: a store of thousands compares every cookie.
bool sameCookie(const StoredCookie& a, const StoredCookie& b) {
    return a.domain == b.domain && a.hostOnly == b.hostOnly && a.cookie.path == b.cookie.path &&
           a.cookie.name == b.cookie.name;
}

}  // namespace

CookieStore& CookieStore::instance() {
    // Never deleted, so no destructor at process exit takes it from threads that still use it.
    static CookieStore* store = new CookieStore;
    return *store;
}

// Only the whole name counts: ".CO.UK" is a suffix, "example.co.uk" is not.
bool CookieStore::isPublicSuffix(const std::string& domain) {
    std::string d = Text::asciiLower(domain);
    if (!d.empty() && d[0] == '.') d.erase(0, 1);
    for (const char* s : kPublicSuffixes)
        if (d == s) return true;
    return false;
}

// All checks come before the lock, so a refused cookie leaves the store as it was. `why` is
// written only on refusal.
bool CookieStore::set(const std::string& url, const CefCookie& in, std::string* why) {
    UrlFacts f = factsOf(url);
    auto refuse = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    if (!f.ok) return refuse("not an http(s) URL");
    std::string name = in.name.ToString(), value = in.value.ToString();
    if (!isCookieName(name)) return refuse("invalid name");
    if (!isCookieValue(value)) return refuse("invalid value");
    StoredCookie e;
    e.cookie = in;
    std::string domain = Text::asciiLower(in.domain.ToString());
    if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
    if (domain.empty()) {
        e.hostOnly = true;
        e.domain = f.host;
        e.cookie.domain = f.host;
    } else {
        // Without this, a page under co.uk could set a cookie that goes to every other host under
        // co.uk.
        if (isPublicSuffix(domain)) return refuse("public suffix domain");
        if (!Text::isSameOrSubdomain(f.host, domain)) return refuse("domain does not match the URL's host");
        e.domain = domain;
        e.cookie.domain = "." + domain;
    }
    std::string path = in.path.ToString();
    // pathMatches reads the last character of the path and the file reader demands a leading "/",
    // so no other form may get into the store.
    if (path.empty() || path[0] != '/') path = "/";
    e.cookie.path = path;
    if (e.cookie.secure && !f.secure) return refuse("secure cookie from an insecure URL");
    time_t now = time(nullptr);
    // Zero stands for a creation time the caller did not give.
    if (timeOf(e.cookie.creation) == 0) e.cookie.creation = CefTime(now);
    e.cookie.last_access = CefTime(now);
    std::vector<CookieChange> changes;
    {
        MutexLock lock(mutex_);
        changes = removeLocked([&](const StoredCookie& x) { return sameCookie(x, e); });
        // An expiry in the past deletes.
        if (!e.cookie.has_expires || timeOf(e.cookie.expires) > now) {
            entries_.push_back(e);
            // Takes the place of the removal noted above, so the listener hears of a replacement
            // as one set. With a past expiry the removal stays in the list, or the list is empty
            // if there was no such cookie, and then nothing is told.
            changes = {CookieChange{false, e}};
        }
    }
    tell(changes);
    return true;
}

void CookieStore::storeFromHeader(const std::string& url, const std::string& header) {
    std::optional<CefCookie> c = parseSetCookie(header, time(nullptr));
    if (!c) {
        log(LOGSEVERITY_WARNING, "Set-Cookie without a name from " + url + " dropped");
        return;
    }
    // A cookie without a path from "/shop/cart" gets "/shop". This must come before set, which
    // would turn the empty path into "/".
    if (c->path.empty()) c->path = defaultPath(factsOf(url).path);
    std::string why;
    if (!set(url, *c, &why)) log(LOGSEVERITY_WARNING, "Set-Cookie from " + url + " refused: " + why);
}

// An empty URL gives every unexpired cookie, HttpOnly ones too whatever the flag says. A URL that
// is not http(s) gives none.
std::vector<CefCookie> CookieStore::cookies(const std::string& url, bool includeHttpOnly) {
    std::vector<std::pair<size_t, CefCookie>> found;
    UrlFacts f;
    if (!url.empty()) {
        f = factsOf(url);
        if (!f.ok) return {};
    }
    MutexLock lock(mutex_);
    removeExpiredLocked();
    for (const StoredCookie& e : entries_) {
        if (!url.empty()) {
            bool hostOk = e.hostOnly ? f.host == e.domain : Text::isSameOrSubdomain(f.host, e.domain);
            if (!hostOk || !pathMatches(f.path, e.cookie.path.ToString())) continue;
            if (e.cookie.secure && !f.secure) continue;
            if (e.cookie.httponly && !includeHttpOnly) continue;
        }
        found.emplace_back(e.cookie.path.length(), e.cookie);
    }
    // Longer paths come first, as a Cookie header wants them. The sort is stable, so equal lengths
    // keep the store's order, in which a cookie replaced by set has moved to the end.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<CefCookie> out;
    for (auto& c : found) out.push_back(c.second);
    return out;
}

std::vector<StoredCookie> CookieStore::storedCookies() {
    MutexLock lock(mutex_);
    removeExpiredLocked();
    return entries_;
}

std::string CookieStore::cookieHeader(const std::string& url, bool includeHttpOnly) {
    std::string header;
    for (const CefCookie& c : cookies(url, includeHttpOnly)) {
        if (!header.empty()) header += "; ";
        header += c.name.ToString() + "=" + c.value.ToString();
    }
    return header;
}

// An empty URL stands for every host and an empty name for every name; both empty clear the store.
// Path and Secure play no part in the match.
int CookieStore::remove(const std::string& url, const std::string& name) {
    UrlFacts f;
    if (!url.empty()) {
        f = factsOf(url);
        if (!f.ok) return 0;
    }
    std::vector<CookieChange> changes;
    {
        MutexLock lock(mutex_);
        changes = removeLocked([&](const StoredCookie& e) {
            if (!name.empty() && e.cookie.name.ToString() != name) return false;
            if (url.empty()) return true;
            return e.hostOnly ? f.host == e.domain : Text::isSameOrSubdomain(f.host, e.domain);
        });
    }
    tell(changes);
    return static_cast<int>(changes.size());
}

void CookieStore::removeExact(const CefCookie& c) {
    std::vector<CookieChange> changes;
    {
        MutexLock lock(mutex_);
        changes = removeLocked([&](const StoredCookie& e) {
            // The domain is compared in the client's form, where the leading dot tells a domain
            // cookie from a host-only one.
            return e.cookie.name == c.name && e.cookie.domain == c.domain && e.cookie.path == c.path;
        });
    }
    tell(changes);
}

std::vector<CookieChange> CookieStore::removeLocked(const std::function<bool(const StoredCookie&)>& match) {
    std::vector<CookieChange> removed;
    auto end = std::remove_if(entries_.begin(), entries_.end(), [&](const StoredCookie& e) {
        if (!match(e)) return false;
        // The copy is made inside the predicate, which remove_if calls once for each cookie;
        // afterwards the removed ones may already be overwritten by those that stay.
        removed.push_back(CookieChange{true, e});
        return true;
    });
    entries_.erase(end, entries_.end());
    return removed;
}

void CookieStore::setListener(CookieListener listener, std::function<bool()> leaving) {
    {
        MutexLock lock(mutex_);
        listener_ = std::move(listener);
        leaving_ = listener_ ? std::move(leaving) : nullptr;
    }
    // What a mirror that went never applies is waited for no more.
    std::vector<MirrorWaiter> released;
    {
        MutexLock lock(mirrorMutex_);
        unapplied_.clear();
        released.swap(waiters_);
    }
    // The callbacks run after the lock is released, so they may call whenMirrored again.
    for (MirrorWaiter& w : released) w.then();
}

// No single change but `whole` set: the listener is to take the entire store again, and this
// telling gets a number that requests can wait for.
void CookieStore::mirrorLost() { tell({}, true); }

void CookieStore::tell(const std::vector<CookieChange>& changes, bool whole) {
    if (changes.empty() && !whole) return;
    CookieListener listener;
    {
        MutexLock lock(mutex_);
        listener = listener_;
    }
    // Without a listener no number is given out, so nobody waits for an answer that cannot come.
    if (!listener) return;
    uint64_t told = 0;
    {
        MutexLock lock(mirrorMutex_);
        told = ++told_;
        // The number must be noted before the listener hears it, since the listener may report it
        // back from within the call.
        unapplied_.insert(told);
    }
    listener(changes, told, whole);
}

void CookieStore::mirrored(uint64_t told) {
    std::vector<MirrorWaiter> satisfied;
    {
        MutexLock lock(mirrorMutex_);
        // A number reported twice, or cleared by setListener meanwhile, is ignored.
        if (!unapplied_.erase(told)) return;
        satisfied = takeSatisfiedLocked();
    }
    for (MirrorWaiter& w : satisfied) w.then();
}

// True means nothing is outstanding and `then` is dropped uncalled. Otherwise `then` runs later,
// in the thread that calls mirrored or setListener.
bool CookieStore::whenMirrored(std::function<void()> then) {
    std::function<bool()> leaving;
    {
        MutexLock lock(mutex_);
        leaving = leaving_;
    }
    // Asked before the check below, so that the number of a refill is already outstanding and this
    // caller waits for it. No lock is held, as tell takes both in turn.
    if (leaving && leaving()) mirrorLost();
    MutexLock lock(mirrorMutex_);
    if (unapplied_.empty()) return true;
    // Waits only for what was told up to now; later changes do not prolong it.
    waiters_.push_back(MirrorWaiter{told_, std::move(then)});
    return false;
}

std::vector<CookieStore::MirrorWaiter> CookieStore::takeSatisfiedLocked() {
    // With nothing outstanding the limit is above every number, so all waiters go.
    const uint64_t oldest = unapplied_.empty() ? UINT64_MAX : *unapplied_.begin();
    std::vector<MirrorWaiter> satisfied;
    auto kept = std::remove_if(waiters_.begin(), waiters_.end(), [&](MirrorWaiter& w) {
        // With 5 and 7 outstanding, a waiter for 6 stays because of 5. Once 5 is back the oldest
        // is 7: the waiter for 6 goes and one for 7 stays.
        if (w.upTo >= oldest) return false;
        satisfied.push_back(std::move(w));
        return true;
    });
    waiters_.erase(kept, waiters_.end());
    return satisfied;
}

void CookieStore::applyFromMirror(const std::vector<CookieChange>& changes) {
    if (changes.empty()) return;
    MutexLock lock(mutex_);
    // A page may hold thousands of cookies and change them all at once: each change finds its
    // cookie through an index rather than a search of the store.
    std::map<CookieKey, size_t> at;
    for (size_t i = 0; i < entries_.size(); ++i) at.emplace(keyOf(entries_[i]), i);
    // Removed cookies are only marked during the loop, because erasing them would shift the
    // positions the index holds.
    std::vector<bool> gone(entries_.size(), false);
    for (const CookieChange& change : changes) {
        CookieKey key = keyOf(change.cookie);
        auto same = at.find(key);
        if (change.removed) {
            if (same == at.end()) continue;
            gone[same->second] = true;
            // Out of the index as well, so that a later change in the same batch which sets this
            // cookie again appends it anew.
            at.erase(same);
        } else if (same == at.end()) {
            at.emplace(std::move(key), entries_.size());
            entries_.push_back(change.cookie);
            gone.push_back(false);
        } else {
            StoredCookie& kept = entries_[same->second];
            const cef_time_t creation = kept.cookie.creation;
            kept = change.cookie;
            // The store's creation time outlives the update, unless it had none.
            if (timeOf(creation) != 0) kept.cookie.creation = creation;
        }
    }
    // Closes the gaps in one pass and keeps the order: with the second of three marked, the third
    // moves to position 1 and the size becomes 2.
    size_t next = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (gone[i]) continue;
        if (next != i) entries_[next] = std::move(entries_[i]);
        ++next;
    }
    entries_.resize(next);
}

// Drops cookies whose expiry is now or earlier, the counterpart of set, which keeps only later
// ones. The listener is not told.
void CookieStore::removeExpiredLocked() {
    time_t now = time(nullptr);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const StoredCookie& e) { return e.cookie.has_expires && timeOf(e.cookie.expires) <= now; }),
                   entries_.end());
}

// Replaces the cookies in memory without telling the listener. A file that cannot be opened reads
// as empty text and gives an empty store; an empty folder name keeps the cookies in memory only.
void CookieStore::open(const std::string& folder) {
    MutexLock lock(mutex_);
    entries_.clear();
    file_ = folder.empty() ? std::string() : folder + "/Cookies";
    if (file_.empty()) return;
    std::ifstream in(file_);
    std::ostringstream text;
    text << in.rdbuf();
    int malformed = 0;
    entries_ = readCookieFile(text.str(), &malformed);
    if (malformed) log(LOGSEVERITY_ERROR, std::to_string(malformed) + " malformed lines of " + file_ + " skipped");
    removeExpiredLocked();
}

bool CookieStore::flush() {
    MutexLock lock(mutex_);
    return saveLocked();
}

void CookieStore::clear() {
    MutexLock lock(mutex_);
    entries_.clear();
    // With the name forgotten, a later flush writes nothing and the file on disk stays as it is.
    file_.clear();
}

bool CookieStore::saveLocked() {
    // A store without a file has nothing to save, which counts as success.
    if (file_.empty()) return true;
    removeExpiredLocked();
    // The text goes to a file beside the real one, and the rename swaps it in as one step, so a
    // reader finds either the old file or the new one. When writing is seen to fail, the old file
    // stays in place.
    std::string tmp = file_ + ".new";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << writeCookieFile(entries_);
        if (!out) {
            log(LOGSEVERITY_ERROR, "cookie file " + tmp + " could not be written");
            return false;
        }
    }
    if (std::rename(tmp.c_str(), file_.c_str()) != 0) {
        log(LOGSEVERITY_ERROR, "cookie file " + file_ + " could not be replaced");
        return false;
    }
    return true;
}

}  // namespace cef_engine
