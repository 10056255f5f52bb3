#pragma once
// The page's "AuthCookies", nested under "Core": the web application hands it a URL and a list of
// cookie descriptions ({"name", "value", "domain", "path", "expires", "secure", "httpOnly"}), which
// go to the browser process's AuthCookiesManager as "SetAuthCookies_AuthCookiesManager" (the URL
// at index 0, the list at index 1, not in a payload dictionary). Each reply,
// "SetAuthCookiesComplete_AuthCookiesManagerProxy" with one bool, becomes signalAuthCookiesSet:
// true when every cookie of that call was accepted. Replies come in call order but do not say
// which call they answer. A send that cannot leave is not noticed: the page then hears nothing.
// Thread: the renderer thread (page calls and the router's dispatch).

#include <QObject>
#include <QString>
#include <QVariantList>

#include "ipc/ProcessMessageHandler.h"

namespace Vorlyn {
namespace Api {

class AuthCookiesManagerProxy : public QObject, public ProcessMessageHandler {
    Q_OBJECT
public:
    // Named "AuthCookies"; registers "SetAuthCookiesComplete_AuthCookiesManagerProxy" with the
    // process's router.
    explicit AuthCookiesManagerProxy(QObject* parent);

    Q_INVOKABLE void setAuthCookies(const QString& url, const QVariantList& cookies);

    // A reply of anything but exactly one argument is left unhandled (false) and signals nothing.
    bool onSetAuthCookiesComplete(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                  CefRefPtr<CefProcessMessage> message);

signals:
    void signalAuthCookiesSet(bool status);

protected:
    void declareMessageCallbacks() override;
};

}  // namespace Api
}  // namespace Vorlyn
