/*
 * Splits a cookie line at each ';', takes the first part as name and value and folds the rest into
 * one cookie. The parser does not call the two character checks, so a caller that needs a valid
 * name or value asks them itself. No state is kept; the current time comes in as an argument.
 */
#include "cef/engine/network/CookieSyntax.h"

#include <limits>
#include <sstream>
#include <vector>

#include "cef/engine/network/HttpDate.h"
#include "text/Ascii.h"

namespace cef_engine {
namespace {

// Cookie attributes are separated by blanks and tabs only.
std::string stripped(const std::string& s) { return std::string(Text::trimmed(s, " \t")); }

}  // namespace

bool isCookieName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c <= 0x20 || c >= 0x7F || std::string("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string::npos)
            return false;
    return true;
}

bool isCookieValue(const std::string& value) {
    // Unsigned, so bytes from 0x80 up pass; as a signed char they would be negative and fail c <
    // 0x20.
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F || c == ';') return false;
    return true;
}

std::optional<CefCookie> parseSetCookie(const std::string& line, time_t now) {
    std::vector<std::string> parts;
    std::stringstream in(line);
    std::string item;
    while (std::getline(in, item, ';')) parts.push_back(item);
    if (parts.empty()) return std::nullopt;
    const size_t eq = parts[0].find('=');
    if (eq == std::string::npos) return std::nullopt;
    CefCookie c;
    // Split at the first '=' only: "a=b=c" gives the name "a" and the value "b=c".
    c.name = stripped(parts[0].substr(0, eq));
    c.value = stripped(parts[0].substr(eq + 1));
    bool maxAgeSeen = false;
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string attr = stripped(parts[i]);
        const size_t aeq = attr.find('=');
        // Without '=', aeq is npos and substr takes the whole attribute, so "Secure" becomes a key
        // with an empty value.
        const std::string key = Text::asciiLower(stripped(attr.substr(0, aeq)));
        const std::string val = aeq == std::string::npos ? std::string() : stripped(attr.substr(aeq + 1));
        if (key == "domain") {
            c.domain = val;
        } else if (key == "path") {
            c.path = val;
        } else if (key == "secure") {
            c.secure = true;
        } else if (key == "httponly") {
            c.httponly = true;
        } else if (key == "max-age") {
            const std::optional<int64_t> seconds = Text::saturatedDecimal(val);
            // Leaves maxAgeSeen false, so an Expires later in the line still counts.
            if (!seconds) continue;
            maxAgeSeen = true;
            c.has_expires = true;
            // Past the latest time_t is past the latest time too; CefTime clamps it to that.
            const time_t latest = std::numeric_limits<time_t>::max();
            // Compared by subtraction because now + *seconds could overflow. With now = 1000, 60
            // gives 1060 and -5 gives 0.
            c.expires = CefTime(*seconds <= 0 ? 0 : (*seconds > latest - now ? latest : now + *seconds));
        } else if (key == "expires" && !maxAgeSeen) {
            if (const std::optional<time_t> t = parseHttpDate(val)) {
                c.has_expires = true;
                c.expires = CefTime(*t);
            }
        }
    }
    return c;
}

}  // namespace cef_engine
