/*
 * Carries the page's cookie list to the browser process and turns the answer back into a Qt
 * signal. setAuthCookies returns once the message is handed to the router; the outcome comes
 * later, through the callback declared under the reply's name, so a listener should be connected
 * before the call is made.
 */
#include "net/AuthCookiesManagerProxy.h"

#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"

namespace Vorlyn {
namespace Api {

AuthCookiesManagerProxy::AuthCookiesManagerProxy(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("AuthCookies"));
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
}

void AuthCookiesManagerProxy::declareMessageCallbacks() {
    registerMessageCallback(CefString("SetAuthCookiesComplete_AuthCookiesManagerProxy"), this,
                            &AuthCookiesManagerProxy::onSetAuthCookiesComplete);
}

void AuthCookiesManagerProxy::setAuthCookies(const QString& url, const QVariantList& cookies) {
    CefRefPtr<CefListValue> list = CefListValue::Create();
    QtVariantListToCefValueList(cookies, list);
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("SetAuthCookies_AuthCookiesManager");
    CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    // The browser side takes exactly two arguments and reads them by position, so a change of
    // index or count here must be made there too.
    arguments->SetString(0, toCefString(url));
    arguments->SetList(1, list);
    ProcessMessageRouter::instance().SendProcessMessage(PID_BROWSER, message);
}

bool AuthCookiesManagerProxy::onSetAuthCookiesComplete(CefRefPtr<CefBrowser>, CefProcessId,
                                                       CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<CefListValue> arguments = message ? message->GetArgumentList() : nullptr;
    if (!arguments || arguments->GetSize() != 1)
        return false;
    emit signalAuthCookiesSet(arguments->GetBool(0));
    return true;
}

}  // namespace Api
}  // namespace Vorlyn
