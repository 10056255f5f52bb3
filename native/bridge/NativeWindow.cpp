/*
 * Keeps the window's mode flags and reports changes to the page, leaving the window itself to the
 * platform's overrides. Always-on-top is a stored wish that takes effect only in the mini shape:
 * entering that shape applies it, leaving lifts it.
 */
#include "bridge/NativeWindow.h"

#include "app/ProcessMessageUtil.h"

namespace Vorlyn {

void NativeWindow::enableMiniSize() {
    sendMiniWindowEnabled(true);
    m_miniSizeEnabled = true;
}

void NativeWindow::disableMiniSize() {
    sendMiniWindowEnabled(false);
    m_miniSizeEnabled = false;
    // The flag is already false here, so a minimum-size query during the resize gets 791 x 500.
    if (m_miniMode)
        applyFullPlayerGeometry();
}

void NativeWindow::enableAlwaysOnTop() {
    m_alwaysOnTop = true;
    if (m_miniMode)
        setTopmost();
}

void NativeWindow::disableAlwaysOnTop() {
    m_alwaysOnTop = false;
    if (m_miniMode)
        clearTopmost();
}

void NativeWindow::miniModeEntered() {
    m_miniMode = true;
    // The mode is set first because setTopmost may test isMiniMode and do nothing outside it.
    if (m_alwaysOnTop)
        setTopmost();
    sendMiniWindowModeChanged(true);
}

void NativeWindow::miniModeLeft() {
    m_miniMode = false;
    // m_alwaysOnTop survives, so the next mini shape is topmost again.
    clearTopmost();
    sendMiniWindowModeChanged(false);
}

void NativeWindow::sendMiniWindowEnabled(bool isEnabled) {
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    payload->SetBool("isEnabled", isEnabled);
    sendProcessMessage(payload, "MiniWindowEnabled_WindowProxy", PID_RENDERER);
}

void NativeWindow::sendMiniWindowModeChanged(bool isMiniMode) {
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    payload->SetBool("isMiniMode", isMiniMode);
    sendProcessMessage(payload, "MiniWindowModeChanged_WindowProxy", PID_RENDERER);
}

}  // namespace Vorlyn
