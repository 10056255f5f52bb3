/*
 * Edits the cross-origin whitelist held by the browser context. Each function returns false when
 * there is no context, and holds a shared pointer so the context outlives the call.
 */
#include "cef/cef_origin_whitelist.h"

#include "cef/engine/browser/BrowserContext.h"

namespace {

// Adding and removing both build their entry here, so the same four arguments describe the same
// entry in either call.
cef_engine::WhitelistEntry entryOf(const CefString& source_origin, const CefString& target_protocol,
                                   const CefString& target_domain, bool allow_target_subdomains) {
    return {source_origin.ToString(), target_protocol.ToString(), target_domain.ToString(), allow_target_subdomains};
}

}  // namespace

bool CefAddCrossOriginWhitelistEntry(const CefString& source_origin, const CefString& target_protocol,
                                     const CefString& target_domain, bool allow_target_subdomains) {
    std::shared_ptr<cef_engine::BrowserContext> ctx = cef_engine::browserContext();
    return ctx &&
           ctx->whitelist.add(entryOf(source_origin, target_protocol, target_domain, allow_target_subdomains));
}

bool CefRemoveCrossOriginWhitelistEntry(const CefString& source_origin, const CefString& target_protocol,
                                        const CefString& target_domain, bool allow_target_subdomains) {
    std::shared_ptr<cef_engine::BrowserContext> ctx = cef_engine::browserContext();
    return ctx &&
           ctx->whitelist.remove(entryOf(source_origin, target_protocol, target_domain, allow_target_subdomains));
}

bool CefClearCrossOriginWhitelist() {
    std::shared_ptr<cef_engine::BrowserContext> ctx = cef_engine::browserContext();
    if (!ctx) return false;
    ctx->whitelist.clear();
    // Success means that a context existed, whether or not the list had any entries. The add and
    // remove calls return the list's own answer instead.
    return true;
}
