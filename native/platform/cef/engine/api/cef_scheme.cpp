/*
 * Registers and clears scheme handler factories, both only while a browser context exists.
 */
#include "cef/cef_scheme.h"

#include "cef/engine/browser/BrowserContext.h"
#include "cef/engine/network/SchemeFactories.h"
#include "cef/engine/runtime/EngineLog.h"

bool CefRegisterSchemeHandlerFactory(const CefString& scheme_name, const CefString& domain_name,
                                     CefRefPtr<CefSchemeHandlerFactory> factory) {
    using namespace cef_engine;
    std::string scheme = scheme_name.ToString();
    // An empty scheme name is tested first here and in the message, so a call that fails on both
    // counts is logged as having no scheme name.
    if (scheme.empty() || !browserContext()) {
        log(LOGSEVERITY_ERROR, "scheme handler factory for \"" + scheme + "\" refused: " +
                                   (scheme.empty() ? "no scheme name" : "the engine is not running here"));
        return false;
    }
    // The domain is not checked here and may be empty.
    return registerSchemeFactory(scheme, domain_name.ToString(), factory);
}

bool CefClearSchemeHandlerFactories() {
    if (!cef_engine::browserContext()) return false;
    cef_engine::clearSchemeFactories();
    return true;
}
