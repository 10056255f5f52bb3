// The text of cookies: a Set-Cookie header value (or the line a page's script writes to
// document.cookie) read into a cookie, and the rules a cookie's name and value follow.
// Thread: any; stateless.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "cef/cef_cookie.h"

namespace cef_engine {

// A token: no blank, control character, separator or byte outside ASCII; not empty.
bool isCookieName(const std::string& name);
// No control character and no ';'.
bool isCookieValue(const std::string& value);

// "name=value; Domain=...; Path=...; Secure; HttpOnly; Max-Age=...; Expires=..." received at
// `now`. Attributes are matched without regard to case; unknown ones are ignored. Max-Age wins
// over Expires: a value of digits (with an optional '-') sets the expiry that many seconds after
// `now`, a zero or negative one sets it in the past (the cookie is deleted), any other value is
// ignored. A lifetime beyond what a time holds expires at the latest time it holds. The path is
// left empty when the line names none; the name and value are not checked here.
// Nullopt for a line without "=" in its first part.
std::optional<CefCookie> parseSetCookie(const std::string& line, time_t now);

}  // namespace cef_engine
