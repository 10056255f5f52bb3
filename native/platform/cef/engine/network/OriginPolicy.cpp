#include "cef/engine/network/OriginPolicy.h"

#include "cef/engine/network/UrlUtil.h"
#include "text/Ascii.h"

namespace cef_engine {

bool whitelistAllows(const std::vector<WhitelistEntry>& whitelist, const std::string& sourceOrigin,
                     const std::string& targetUrl) {
    std::string protocol = schemeOf(targetUrl);
    std::string host = Text::asciiLower(hostOf(targetUrl));
    for (const WhitelistEntry& e : whitelist) {
        if (Text::asciiLower(e.sourceOrigin) != sourceOrigin || Text::asciiLower(e.targetProtocol) != protocol) continue;
        std::string domain = Text::asciiLower(e.targetDomain);
        if (e.allowSubdomains ? Text::isSameOrSubdomain(host, domain) : host == domain) return true;
    }
    return false;
}

bool mayReadResponse(const std::string& documentUrl, const std::string& targetUrl, const ResponseData& response,
                     const std::vector<WhitelistEntry>& whitelist) {
    std::string origin = originOf(documentUrl);
    if (origin.empty()) return false;
    if (origin == originOf(targetUrl)) return true;
    for (const auto& h : response.headers) {
        if (!Text::equalsIgnoringAsciiCase(h.first, "access-control-allow-origin")) continue;
        if (h.second == "*" || h.second == origin) return true;
    }
    return whitelistAllows(whitelist, origin, targetUrl);
}

}  // namespace cef_engine
