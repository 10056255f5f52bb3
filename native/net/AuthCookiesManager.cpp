#include "net/AuthCookiesManager.h"

#include "Util/src/LogStream.h"
#include "app/ProcessMessageRouter.h"

namespace Vorlyn {

AuthCookiesManager::AuthCookiesManager() { ProcessMessageRouter::instance().RegisterMessageHandler(this); }

void AuthCookiesManager::declareMessageCallbacks() {
    registerMessageCallback(CefString("SetAuthCookies_AuthCookiesManager"), this, &AuthCookiesManager::setAuthCookies);
}

bool AuthCookiesManager::setAuthCookies(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage>) {
    VORLYN_LOG(Logging::Warning, "AuthCookiesManager").setEventName(QStringLiteral("authCookiesNotSet"));
    return false;
}

}  // namespace Vorlyn
