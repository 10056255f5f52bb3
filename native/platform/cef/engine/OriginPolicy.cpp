/*
 * Decides whether a document may read a response. mayReadResponse tries three grounds in turn: the
 * same origin, an Access-Control-Allow-Origin header, and last the browser context's whitelist,
 * which whitelistAllows matches by source origin, protocol and host.
 */
#include "platform/cef/engine/OriginPolicy.h"

#include <algorithm>

#include "platform/cef/engine/NetLoad.h"

namespace cef_engine {
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The dot before the suffix matters: with subdomains on, example.com accepts a.example.com but not
// badexample.com.
bool hostMatches(const std::string& host, const std::string& domain, bool subdomains) {
    if (host == domain) return true;
    return subdomains && host.size() > domain.size() &&
           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

bool whitelistAllows(const std::vector<WhitelistEntry>& whitelist, const std::string& sourceOrigin,
                     const std::string& targetUrl) {
    std::string protocol = schemeOf(targetUrl);
    std::string host = lower(hostOf(targetUrl));
    for (const WhitelistEntry& e : whitelist) {
        // Just the entry's side is lowered here, so sourceOrigin has to be passed in lower case.
        if (lower(e.sourceOrigin) != sourceOrigin || lower(e.targetProtocol) != protocol) continue;
        if (hostMatches(host, lower(e.targetDomain), e.allowSubdomains)) return true;
    }
    return false;
}

bool mayReadResponse(const std::string& documentUrl, const std::string& targetUrl, const ResponseData& response) {
    std::string origin = originOf(documentUrl);
    // A document without an origin is refused before the headers are looked at, so even "*" does
    // not help it.
    if (origin.empty()) return false;
    if (origin == originOf(targetUrl)) return true;
    for (const auto& h : response.headers) {
        if (lower(h.first) != "access-control-allow-origin") continue;
        if (h.second == "*" || h.second == origin) return true;
    }
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (!ctx) return false;
    // Copied so the context's mutex is not held while matching.
    std::vector<WhitelistEntry> whitelist;
    {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        whitelist = ctx->whitelist;
    }
    return whitelistAllows(whitelist, origin, targetUrl);
}

}  // namespace cef_engine
