#include "cef/engine/network/CookieStore.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <sstream>

#include "cef/cef_url.h"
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

// Cookie attributes are separated by blanks and tabs only.
std::string stripped(const std::string& s) { return std::string(Text::trimmed(s, " \t")); }

bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath == cookiePath) return true;
    if (requestPath.rfind(cookiePath, 0) != 0) return false;
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

std::string defaultPath(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

bool validName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c <= 0x20 || c >= 0x7F || std::string("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string::npos)
            return false;
    return true;
}

bool validValue(const std::string& value) {
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F || c == ';') return false;
    return true;
}

time_t timeOf(const cef_time_t& t) {
    time_t out = 0;
    cef_time_to_timet(&t, &out);
    return out;
}

cef_time_t cefTime(time_t t) {
    cef_time_t out = {};
    cef_time_from_timet(t, &out);
    return out;
}

// An HTTP date ("Wed, 09 Jun 2021 10:18:14 GMT"); 0 when it cannot be read.
time_t parseHttpDate(const std::string& text) {
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    std::string s = Text::asciiLower(text);
    for (char& c : s)
        if (c == ',' || c == '-') c = ' ';
    std::istringstream in(s);
    std::string word;
    int day = -1, year = -1, month = -1, h = -1, m = -1, sec = -1;
    while (in >> word) {
        if (word.find(':') != std::string::npos && h < 0) {
            if (sscanf(word.c_str(), "%d:%d:%d", &h, &m, &sec) != 3) return 0;
        } else if (isdigit(static_cast<unsigned char>(word[0]))) {
            int n = atoi(word.c_str());
            if (day < 0 && word.size() <= 2) day = n;
            else year = n < 70 ? 2000 + n : (n < 100 ? 1900 + n : n);
        } else {
            for (int i = 0; i < 12; ++i)
                if (word.compare(0, 3, kMonths[i]) == 0) month = i;
        }
    }
    if (day < 1 || month < 0 || year < 1601 || h < 0) return 0;
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = sec;
    return timegm(&tm);
}

struct UrlFacts {
    bool ok = false;
    bool secure = false;
    std::string host, path;
};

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

}  // namespace

CookieStore& CookieStore::instance() {
    static CookieStore* store = new CookieStore;
    return *store;
}

bool CookieStore::isPublicSuffix(const std::string& domain) {
    std::string d = Text::asciiLower(domain);
    if (!d.empty() && d[0] == '.') d.erase(0, 1);
    for (const char* s : kPublicSuffixes)
        if (d == s) return true;
    return false;
}

bool CookieStore::set(const std::string& url, const CefCookie& in, std::string* why) {
    UrlFacts f = factsOf(url);
    auto refuse = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    if (!f.ok) return refuse("not an http(s) URL");
    std::string name = in.name.ToString(), value = in.value.ToString();
    if (!validName(name)) return refuse("invalid name");
    if (!validValue(value)) return refuse("invalid value");
    Entry e;
    e.cookie = in;
    std::string domain = Text::asciiLower(in.domain.ToString());
    if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
    if (domain.empty()) {
        e.hostOnly = true;
        e.domain = f.host;
        e.cookie.domain = f.host;
    } else {
        if (isPublicSuffix(domain)) return refuse("public suffix domain");
        if (!Text::isSameOrSubdomain(f.host, domain)) return refuse("domain does not match the URL's host");
        e.domain = domain;
        e.cookie.domain = "." + domain;
    }
    std::string path = in.path.ToString();
    if (path.empty() || path[0] != '/') path = "/";
    e.cookie.path = path;
    if (e.cookie.secure && !f.secure) return refuse("secure cookie from an insecure URL");
    time_t now = time(nullptr);
    if (timeOf(e.cookie.creation) == 0) e.cookie.creation = cefTime(now);
    e.cookie.last_access = cefTime(now);
    MutexLock lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& x) {
                                      return x.domain == e.domain && x.hostOnly == e.hostOnly &&
                                             x.cookie.path == e.cookie.path && x.cookie.name == e.cookie.name;
                                  }),
                   entries_.end());
    if (e.cookie.has_expires && timeOf(e.cookie.expires) <= now) return true;  // an expiry in the past deletes
    entries_.push_back(e);
    return true;
}

void CookieStore::storeFromHeader(const std::string& url, const std::string& header) {
    std::vector<std::string> parts;
    std::stringstream in(header);
    std::string item;
    while (std::getline(in, item, ';')) parts.push_back(item);
    if (parts.empty()) return;
    size_t eq = parts[0].find('=');
    if (eq == std::string::npos) {
        log(LOGSEVERITY_WARNING, "Set-Cookie without a name from " + url + " dropped");
        return;
    }
    CefCookie c;
    c.name = stripped(parts[0].substr(0, eq));
    c.value = stripped(parts[0].substr(eq + 1));
    time_t now = time(nullptr);
    bool maxAgeSeen = false;
    for (size_t i = 1; i < parts.size(); ++i) {
        std::string attr = stripped(parts[i]);
        size_t aeq = attr.find('=');
        std::string key = Text::asciiLower(stripped(attr.substr(0, aeq)));
        std::string val = aeq == std::string::npos ? std::string() : stripped(attr.substr(aeq + 1));
        if (key == "domain") c.domain = val;
        else if (key == "path") c.path = val;
        else if (key == "secure") c.secure = true;
        else if (key == "httponly") c.httponly = true;
        else if (key == "max-age") {
            maxAgeSeen = true;
            c.has_expires = true;
            c.expires = cefTime(now + atoll(val.c_str()));
        } else if (key == "expires" && !maxAgeSeen) {
            time_t t = parseHttpDate(val);
            if (t) {
                c.has_expires = true;
                c.expires = cefTime(t);
            }
        }
    }
    if (c.path.empty()) c.path = defaultPath(factsOf(url).path);
    std::string why;
    if (!set(url, c, &why)) log(LOGSEVERITY_WARNING, "Set-Cookie from " + url + " refused: " + why);
}

std::vector<CefCookie> CookieStore::cookies(const std::string& url, bool includeHttpOnly) {
    std::vector<std::pair<size_t, CefCookie>> found;
    UrlFacts f;
    if (!url.empty()) {
        f = factsOf(url);
        if (!f.ok) return {};
    }
    MutexLock lock(mutex_);
    removeExpiredLocked();
    for (const Entry& e : entries_) {
        if (!url.empty()) {
            bool hostOk = e.hostOnly ? f.host == e.domain : Text::isSameOrSubdomain(f.host, e.domain);
            if (!hostOk || !pathMatches(f.path, e.cookie.path.ToString())) continue;
            if (e.cookie.secure && !f.secure) continue;
            if (e.cookie.httponly && !includeHttpOnly) continue;
        }
        found.emplace_back(e.cookie.path.length(), e.cookie);
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<CefCookie> out;
    for (auto& c : found) out.push_back(c.second);
    return out;
}

std::string CookieStore::cookieHeader(const std::string& url, bool includeHttpOnly) {
    std::string header;
    for (const CefCookie& c : cookies(url, includeHttpOnly)) {
        if (!header.empty()) header += "; ";
        header += c.name.ToString() + "=" + c.value.ToString();
    }
    return header;
}

int CookieStore::remove(const std::string& url, const std::string& name) {
    UrlFacts f;
    if (!url.empty()) {
        f = factsOf(url);
        if (!f.ok) return 0;
    }
    MutexLock lock(mutex_);
    size_t before = entries_.size();
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) {
                                      if (!name.empty() && e.cookie.name.ToString() != name) return false;
                                      if (url.empty()) return true;
                                      return e.hostOnly ? f.host == e.domain : Text::isSameOrSubdomain(f.host, e.domain);
                                  }),
                   entries_.end());
    return static_cast<int>(before - entries_.size());
}

void CookieStore::removeExact(const CefCookie& c) {
    MutexLock lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) {
                                      return e.cookie.name == c.name && e.cookie.domain == c.domain &&
                                             e.cookie.path == c.path;
                                  }),
                   entries_.end());
}

void CookieStore::removeExpiredLocked() {
    time_t now = time(nullptr);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return e.cookie.has_expires && timeOf(e.cookie.expires) <= now; }),
                   entries_.end());
}

void CookieStore::open(const std::string& folder) {
    MutexLock lock(mutex_);
    entries_.clear();
    file_ = folder.empty() ? std::string() : folder + "/Cookies";
    if (file_.empty()) return;
    std::ifstream in(file_);
    std::string line;
    int bad = 0;
    // One cookie a line: domain, host-only, path, secure, httponly, creation, expires, name, value;
    // tab-separated (none of the fields may hold a tab).
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string item;
        while (std::getline(ss, item, '\t')) f.push_back(item);
        if (f.size() == 8) f.push_back(std::string());
        if (f.size() != 9 || !validName(f[7]) || !validValue(f[8]) || f[0].empty()) {
            ++bad;
            continue;
        }
        Entry e;
        e.domain = f[0];
        e.hostOnly = f[1] == "1";
        e.cookie.domain = e.hostOnly ? f[0] : "." + f[0];
        e.cookie.path = f[2];
        e.cookie.secure = f[3] == "1";
        e.cookie.httponly = f[4] == "1";
        e.cookie.creation = cefTime(static_cast<time_t>(atoll(f[5].c_str())));
        e.cookie.has_expires = true;
        e.cookie.expires = cefTime(static_cast<time_t>(atoll(f[6].c_str())));
        e.cookie.name = f[7];
        e.cookie.value = f[8];
        entries_.push_back(e);
    }
    if (bad) log(LOGSEVERITY_ERROR, std::to_string(bad) + " malformed lines of " + file_ + " skipped");
    removeExpiredLocked();
}

bool CookieStore::flush() {
    MutexLock lock(mutex_);
    return saveLocked();
}

void CookieStore::clear() {
    MutexLock lock(mutex_);
    entries_.clear();
    file_.clear();
}

bool CookieStore::saveLocked() {
    if (file_.empty()) return true;
    removeExpiredLocked();
    std::string tmp = file_ + ".new";
    {
        std::ofstream out(tmp, std::ios::trunc);
        for (const Entry& e : entries_) {
            if (!e.cookie.has_expires) continue;  // session cookies end with the session
            out << e.domain << '\t' << (e.hostOnly ? 1 : 0) << '\t' << e.cookie.path.ToString() << '\t'
                << (e.cookie.secure ? 1 : 0) << '\t' << (e.cookie.httponly ? 1 : 0) << '\t'
                << static_cast<long long>(timeOf(e.cookie.creation)) << '\t'
                << static_cast<long long>(timeOf(e.cookie.expires)) << '\t' << e.cookie.name.ToString() << '\t'
                << e.cookie.value.ToString() << '\n';
        }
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
