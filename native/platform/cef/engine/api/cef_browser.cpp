/*
 * Forwards browser creation to the engine with only the window info, client and URL; the settings
 * and request context are ignored.
 */
#include "cef/cef_browser.h"

#include "cef/cef_client.h"

#include "cef/engine/browser/BrowserProcess.h"

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url,
                                   const CefBrowserSettings&, CefRefPtr<CefRequestContext>) {
    return cef_engine::createBrowser(windowInfo, client, url);
}
