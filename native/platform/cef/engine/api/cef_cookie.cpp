/*
 * Hands out the engine's cookie manager instance, or null while no browser context exists.
 */
#include "cef/cef_cookie.h"

#include "cef/engine/browser/BrowserContext.h"
#include "cef/engine/network/CookieManager.h"

CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager() {
    if (!cef_engine::browserContext()) return nullptr;
    return cef_engine::CookieManagerImpl::instance();
}
