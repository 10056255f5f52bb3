#pragma once
// Writes the page's authentication cookies into the engine's global cookie store. The renderer's
// AuthCookiesManagerProxy sends "SetAuthCookies_AuthCookiesManager" with the URL at index 0 and
// the list of cookie descriptions at index 1; every cookie is written on the IO thread, the only
// thread the cookie store takes writes on, each attempted even after one was refused, and the
// renderer gets "SetAuthCookiesComplete_AuthCookiesManagerProxy" with true when all were accepted.
// A request of any other argument count is left unhandled: nothing is written, nothing answered.
//
// A description's texts reach the cookie as the UTF-16 text the page gave. An "expires" text is
// read as "[anything ]d Mon yyyy h:m:s[anything]" in UTC (the HTTP date form); the month may be
// three digits. A text that does not have that form, or names no real date (logged as
// "caughtStandardException" or "badLexicalCastException"), makes a session cookie, as an empty
// text does: a cookie is never given a made-up expiry, which could delete it at once.
//
// Thread: messages on the browser's UI thread, cookie writes and the reply on TID_IO.

#include <optional>
#include <string>

#include "ipc/ProcessMessageHandler.h"
#include "platform/cef/cef_time.h"

namespace Vorlyn {

class AuthCookiesManager : public ProcessMessageHandler {
public:
    // Registers "SetAuthCookies_AuthCookiesManager" with the process's router.
    AuthCookiesManager();

    // Posts the cookie writes to TID_IO; false (unhandled) unless the message has exactly two
    // arguments.
    bool setAuthCookies(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message);

protected:
    void declareMessageCallbacks() override;
};

// The UTC time an "expires" text names, with its day of week; nullopt when it names none (an ERROR
// event of the component "AuthCookiesManager" says why when the text had the form but no real
// date). Hour, minute and second are taken as written, unchecked.
std::optional<cef_time_t> createDateTime(const std::string& expires);

}  // namespace Vorlyn
