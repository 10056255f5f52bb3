#include "cef/engine/network/UrlUtil.h"

#include <glib.h>

#include "cef/cef_url.h"
#include "text/Ascii.h"

namespace cef_engine {
namespace {

// GLib reads the URLs the engine's own parser does not make canonical (any scheme, as RFC 3986
// writes them): relaxed, as a browser reads a page's link, and as written, escapes kept.
constexpr GUriFlags kAsWritten = GUriFlags(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED);

}  // namespace

std::string schemeOf(const std::string& url) {
    // Not g_uri_peek_scheme: it interns each scheme for the life of the process, and a page names
    // as many as it likes.
    char* scheme = g_uri_parse_scheme(url.c_str());
    if (!scheme) return std::string();
    std::string lower = Text::asciiLower(scheme);
    g_free(scheme);
    return lower;
}

std::string hostOf(const std::string& url) {
    CefURLParts parts;
    if (CefParseURL(url, parts) && !parts.host.empty()) return parts.host.ToString();
    // A non-standard URL written as scheme://host/...: its host as written.
    GUri* uri = g_uri_parse(url.c_str(), kAsWritten, nullptr);
    if (!uri) return std::string();
    const char* host = g_uri_get_host(uri);
    std::string written = host ? host : "";
    g_uri_unref(uri);
    return written;
}

std::string originOf(const std::string& url) {
    CefURLParts parts;
    if (!CefParseURL(url, parts) || parts.host.empty()) return std::string();
    std::string o = parts.scheme.ToString() + "://" + parts.host.ToString();
    if (!parts.port.empty()) o += ":" + parts.port.ToString();
    return o;
}

std::string resolveUrl(const std::string& base, const std::string& reference) {
    if (!schemeOf(reference).empty())
        return g_uri_is_valid(reference.c_str(), kAsWritten, nullptr) ? reference : std::string();
    GUri* from = g_uri_parse(base.c_str(), kAsWritten, nullptr);
    if (!from) return std::string();
    // A URL without an authority whose path is not absolute (data:, about:) is no base.
    const bool hierarchical = g_uri_get_host(from) || g_str_has_prefix(g_uri_get_path(from), "/");
    GUri* resolved = hierarchical ? g_uri_parse_relative(from, reference.c_str(), kAsWritten, nullptr) : nullptr;
    g_uri_unref(from);
    if (!resolved) return std::string();
    char* text = g_uri_to_string(resolved);
    std::string out = text;
    g_free(text);
    g_uri_unref(resolved);
    return out;
}

}  // namespace cef_engine
