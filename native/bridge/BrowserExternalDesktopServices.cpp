/*
 * Opens URLs for the page through the Windows shell. The constructor registers the object with the
 * router, and onOpenEncodedURL unpacks a message and hands its URL to openEncodedURLExternally,
 * which direct callers use too.
 */
#include "bridge/BrowserExternalDesktopServices.h"

#include <QUrl>

#include "app/ProcessMessageRouter.h"
#include "app/ProcessMessageUtil.h"
#include "platform/win32/Shell.h"

namespace Vorlyn {

BrowserExternalDesktopServices::BrowserExternalDesktopServices() {
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
}

void BrowserExternalDesktopServices::declareMessageCallbacks() {
    registerMessageCallback(CefString("OpenEncodedURLExternally_ExternalDesktopServices"), this,
                            &BrowserExternalDesktopServices::onOpenEncodedURL);
}

void BrowserExternalDesktopServices::openEncodedURLExternally(const QString& url) {
    if (url.isEmpty())
        return;
    // Parsed as already encoded, so escapes the page made stay exactly as they are.
    const QString encoded = QString::fromLatin1(QUrl::fromEncoded(url.toLatin1()).toEncoded());
    // The temporary wide string lives until the call returns, so its pointer stays valid
    // throughout.
    ShellExecuteW(nullptr, L"open", encoded.toStdWString().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

bool BrowserExternalDesktopServices::onOpenEncodedURL(CefRefPtr<CefBrowser>, CefProcessId,
                                                      CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    CefRefPtr<CefDictionaryValue> payload = getMessagePayload(message->GetArgumentList());
    // Without a payload the URL is empty, so nothing opens, yet the message still counts as
    // handled.
    openEncodedURLExternally(payload ? toQString(payload->GetString("url")) : QString());
    return true;
}

}  // namespace Vorlyn
