/*
 * Turns the text of the persistent cookie file into StoredCookie records and back. Reading goes
 * line by line through readLine, which gives a cookie or nothing; the caller counts the nothings,
 * so a bad line costs its own cookie and not the rest. Writing puts out the same nine fields in
 * the same order, so both directions must change together.
 */
#include "cef/engine/network/CookieFile.h"

#include <optional>
#include <sstream>

#include "cef/engine/network/CookieSyntax.h"
#include "text/Ascii.h"

namespace cef_engine {
namespace {

std::optional<bool> flag(const std::string& text) {
    if (text == "1") return true;
    if (text == "0") return false;
    return std::nullopt;
}

std::optional<StoredCookie> readLine(const std::string& line) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string item;
    while (std::getline(ss, item, '\t')) f.push_back(item);
    // An empty value's field ends the line with its tab, which the split does not count.
    if (f.size() == 8) f.push_back(std::string());
    // The count must be exact: a tab inside a value would make ten fields, and the line is refused
    // rather than read shifted.
    if (f.size() != 9) return std::nullopt;
    const std::optional<bool> hostOnly = flag(f[1]), secure = flag(f[3]), httponly = flag(f[4]);
    const std::optional<int64_t> creation = Text::saturatedDecimal(f[5]), expires = Text::saturatedDecimal(f[6]);
    // Cookie paths are matched by their last character: a stored one always starts with "/".
    if (f[0].empty() || f[2].empty() || f[2][0] != '/' || !hostOnly || !secure || !httponly || !creation ||
        !expires || !isCookieName(f[7]) || !isCookieValue(f[8]))
        return std::nullopt;
    StoredCookie e;
    e.domain = f[0];
    e.hostOnly = *hostOnly;
    // The file holds no leading dot, so it is put back here: "example.com" with host-only 0
    // becomes ".example.com" for the client.
    e.cookie.domain = e.hostOnly ? f[0] : "." + f[0];
    e.cookie.path = f[2];
    e.cookie.secure = *secure;
    e.cookie.httponly = *httponly;
    e.cookie.creation = CefTime(*creation);
    e.cookie.has_expires = true;
    e.cookie.expires = CefTime(*expires);
    e.cookie.name = f[7];
    e.cookie.value = f[8];
    return e;
}

}  // namespace

std::vector<StoredCookie> readCookieFile(const std::string& text, int* malformed) {
    std::vector<StoredCookie> cookies;
    int bad = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // An empty line splits into no field at all and so counts as malformed too.
        if (std::optional<StoredCookie> cookie = readLine(line))
            cookies.push_back(std::move(*cookie));
        else
            ++bad;
    }
    if (malformed) *malformed = bad;
    return cookies;
}

std::string writeCookieFile(const std::vector<StoredCookie>& cookies) {
    std::ostringstream out;
    for (const StoredCookie& e : cookies) {
        if (!e.cookie.has_expires) continue;
        // last_access has no field, so a cookie read back does not bring it along.
        out << e.domain << '\t' << (e.hostOnly ? 1 : 0) << '\t' << e.cookie.path.ToString() << '\t'
            << (e.cookie.secure ? 1 : 0) << '\t' << (e.cookie.httponly ? 1 : 0) << '\t'
            << static_cast<long long>(CefTime(e.cookie.creation).GetTimeT()) << '\t'
            << static_cast<long long>(CefTime(e.cookie.expires).GetTimeT()) << '\t' << e.cookie.name.ToString() << '\t'
            << e.cookie.value.ToString() << '\n';
    }
    return out.str();
}

}  // namespace cef_engine
