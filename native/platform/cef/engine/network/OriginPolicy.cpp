/*
 * Decides whether a document may read an answer from another origin, and turns the whitelist into
 * URL patterns. Both whitelist functions select entries by source origin through the same helper,
 * so they agree on whose entries count.
 */
#include "cef/engine/network/OriginPolicy.h"

#include "cef/engine/network/UrlUtil.h"
#include "text/Ascii.h"

namespace cef_engine {

namespace {

// Only the entry's side is lowered; the caller must pass an origin already in lower case.
bool fromSource(const WhitelistEntry& e, const std::string& sourceOrigin) {
    return Text::asciiLower(e.sourceOrigin) == sourceOrigin;
}

}  // namespace

bool whitelistAllows(const std::vector<WhitelistEntry>& whitelist, const std::string& sourceOrigin,
                     const std::string& targetUrl) {
    std::string protocol = schemeOf(targetUrl);
    std::string host = Text::asciiLower(hostOf(targetUrl));
    for (const WhitelistEntry& e : whitelist) {
        if (!fromSource(e, sourceOrigin) || Text::asciiLower(e.targetProtocol) != protocol) continue;
        std::string domain = Text::asciiLower(e.targetDomain);
        // With allowSubdomains an entry for example.com also admits a.example.com; without it the
        // host must be equal.
        if (e.allowSubdomains ? Text::isSameOrSubdomain(host, domain) : host == domain) return true;
    }
    return false;
}

std::vector<std::string> corsAllowlist(const std::vector<WhitelistEntry>& whitelist, const std::string& sourceOrigin) {
    std::vector<std::string> patterns;
    for (const WhitelistEntry& e : whitelist) {
        if (!fromSource(e, sourceOrigin)) continue;
        const std::string protocol = Text::asciiLower(e.targetProtocol) + "://";
        const std::string domain = Text::asciiLower(e.targetDomain);
        patterns.push_back(protocol + domain + "/*");
        if (e.allowSubdomains) patterns.push_back(protocol + "*." + domain + "/*");
    }
    return patterns;
}

bool mayReadResponse(const std::string& documentUrl, const std::string& targetUrl, const ResponseData& response,
                     const std::vector<WhitelistEntry>& whitelist) {
    const bool opaque = documentUrl == kOpaqueOrigin;
    const std::string origin = originOf(documentUrl);
    // A document URL that yields no origin may read nothing, not even an answer that allows "*".
    if (!opaque && origin.empty()) return false;
    if (!opaque && origin == originOf(targetUrl)) return true;
    for (const auto& h : response.headers) {
        if (!Text::equalsIgnoringAsciiCase(h.first, "access-control-allow-origin")) continue;
        // One matching header is enough, and an origin must match exactly. An opaque document gets
        // through on "*" alone; the whitelist does not help it.
        if (h.second == "*" || (!opaque && h.second == origin)) return true;
    }
    return !opaque && whitelistAllows(whitelist, origin, targetUrl);
}

}  // namespace cef_engine
