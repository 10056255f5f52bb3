// The file of persistent cookies ("Cookies" in the cache folder): one cookie a line, nine fields
// separated by tabs (none of the fields may hold a tab or a line break):
//
//   domain  host-only (1/0)  path  secure (1/0)  httponly (1/0)  creation  expires  name  value
//
// The domain is lower case without a leading dot; creation and expires are seconds since 1970
// (an expiry beyond what a time holds reads as the latest time); the value may be empty, and so
// may its tab when it is.
// Thread: any; stateless.
#pragma once

#include <string>
#include <vector>

#include "cef/cef_cookie.h"

namespace cef_engine {

// A cookie as the store keeps it.
struct StoredCookie {
    CefCookie cookie;  // domain as the client sees it: the host, or "." + the domain
    bool hostOnly = false;
    std::string domain;  // lower case, no leading dot
};

// The cookies of the file's text. A line that is no cookie (a field missing or out of form, an
// empty domain, a path that does not start with "/", an invalid name or value) is left out and
// counted in `malformed`.
std::vector<StoredCookie> readCookieFile(const std::string& text, int* malformed);
// The text of the file holding the cookies that have an expiry; session cookies end with the
// session and are left out.
std::string writeCookieFile(const std::vector<StoredCookie>& cookies);

}  // namespace cef_engine
