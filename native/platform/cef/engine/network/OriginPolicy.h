// Whether a page may read the answer of its XMLHttpRequest: the target has the page's origin, the
// cross-origin whitelist allows the page's origin to reach the target, or the answer carries an
// Access-Control-Allow-Origin of "*" or the page's origin. An opaque origin ("null") has no target
// of its own and no whitelist entry, and is named by no answer: it reads only what "*" opens to
// every origin. No preflight is ever sent.
// Thread: any.
#pragma once

#include <string>
#include <vector>

#include "cef/engine/network/CrossOriginWhitelist.h"
#include "cef/engine/network/ResponseImpl.h"

namespace cef_engine {

// The origin a page's opaque origin is written as (a data: or sandboxed frame's).
constexpr const char kOpaqueOrigin[] = "null";

// `documentUrl` is the reading document's URL or origin, or kOpaqueOrigin.
bool mayReadResponse(const std::string& documentUrl, const std::string& targetUrl, const ResponseData& response,
                     const std::vector<WhitelistEntry>& whitelist);

// True when an entry lets `sourceOrigin` ("scheme://host[:port]") reach `targetUrl`; custom-scheme
// targets match by the text written where a host would be.
bool whitelistAllows(const std::vector<WhitelistEntry>& whitelist, const std::string& sourceOrigin,
                     const std::string& targetUrl);

// The targets the entries let `sourceOrigin` reach, as WebKit's URI patterns of a view's CORS
// allowlist ("<protocol>://<host>/*", and "<protocol>://*.<host>/*" for subdomains), so that the
// page's own loads, which WebKit checks, read what the whitelist allows.
std::vector<std::string> corsAllowlist(const std::vector<WhitelistEntry>& whitelist, const std::string& sourceOrigin);

}  // namespace cef_engine
