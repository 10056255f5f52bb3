// The network's questions about URL text: its scheme, its host, its origin, and a reference
// resolved against a base URL (a redirect's Location, a page's script or link).
// Thread: any; stateless.
#pragma once

#include <string>

namespace cef_engine {

// The lower-case scheme, or "" when the text has none.
std::string schemeOf(const std::string& url);
// The host of a standard URL, or of a non-standard one written as scheme://host/..., as written.
std::string hostOf(const std::string& url);
// scheme://host[:port] of a standard URL, "" otherwise.
std::string originOf(const std::string& url);
// `reference` resolved against `base` as a browser resolves a link (RFC 3986: "#f" keeps the base's
// path and query, "?q" its path, "../x" climbs). An absolute reference comes back as written.
// "" when `reference` is no URL or `base` cannot serve as a base (a data: or about: URL).
std::string resolveUrl(const std::string& base, const std::string& reference);

}  // namespace cef_engine
