/*
 * Relays window requests from the page to the browser process and window notifications back to the
 * page. Requests return at once and no window state is stored here, so the page learns of a change
 * only when a notification arrives and is emitted as a signal.
 */
#include "desktop/WindowProxy.h"

#include <QVariantMap>

#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"

namespace Vorlyn {
namespace Api {

WindowProxy::WindowProxy(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("Window"));
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
}

void WindowProxy::declareMessageCallbacks() {
    // These names and the payload keys read in the handlers must match the sender's exactly, since
    // messages are matched by text.
    registerMessageCallback(CefString("MiniWindowEnabled_WindowProxy"), this, &WindowProxy::onMiniWindowEnabled);
    registerMessageCallback(CefString("MiniWindowModeChanged_WindowProxy"), this,
                            &WindowProxy::onMiniWindowModeChanged);
}

void WindowProxy::SwitchToMiniPlayer() { sendVariantMap({}, "SwitchToMiniPlayer_WindowManager", PID_BROWSER); }

void WindowProxy::SwitchToFullPlayer() { sendVariantMap({}, "SwitchToFullPlayer_WindowManager", PID_BROWSER); }

void WindowProxy::DisableMiniPlayer(bool disabled) {
    // The sense is reversed between directions: this request carries "disabled", while the
    // notification carries "isEnabled".
    sendVariantMap({{QStringLiteral("disabled"), disabled}}, "DisableMiniPlayer_WindowManager", PID_BROWSER);
}

void WindowProxy::EnableAlwaysOnTopMiniPlayer(bool enabled) {
    // The message name begins with "Enabled", unlike the method's name.
    sendVariantMap({{QStringLiteral("enabled"), enabled}}, "EnabledAlwaysOnTop_WindowManager", PID_BROWSER);
}

bool WindowProxy::onMiniWindowEnabled(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    emit signalMiniPlayerEnableStateChanged(payloadBool(message, "isEnabled"));
    return true;
}

bool WindowProxy::onMiniWindowModeChanged(CefRefPtr<CefBrowser>, CefProcessId,
                                          CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    emit signalMiniPlayerModeChanged(payloadBool(message, "isMiniMode"));
    return true;
}

}  // namespace Api
}  // namespace Vorlyn
