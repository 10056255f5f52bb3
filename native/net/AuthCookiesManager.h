#pragma once
// Takes the page's request to set its authentication cookies. Until the cookie writer exists it
// answers that request by logging that no cookie was set, so the page's call is visible and
// nothing half-written reaches the cookie store.
// Thread: the browser's UI thread, where the router delivers the message.

#include "app/ProcessMessageHandler.h"

namespace Vorlyn {

class AuthCookiesManager : public ProcessMessageHandler {
public:
    // Registers "SetAuthCookies_AuthCookiesManager" with the process's router.
    AuthCookiesManager();

    // Logs the WARNING event "authCookiesNotSet" and answers false.
    bool setAuthCookies(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message);

protected:
    void declareMessageCallbacks() override;
};

}  // namespace Vorlyn
