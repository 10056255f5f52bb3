/*
 * Keeps the page and the window in step about the mini player. Shape changes arrive from the
 * geometry through miniModeEntered and miniModeLeft, which adjust topmost before they tell the
 * page; enableMiniSize and disableMiniSize change the permission and tell the page first.
 * m_alwaysOnTop is kept apart from the shape, so a choice made at full size takes effect when the
 * mini shape is entered.
 */
#include "desktop/NativeWindow.h"

#include "Util/src/LogStream.h"
#include "ipc/ProcessMessageUtil.h"

namespace Vorlyn {

void NativeWindow::miniModeEntered() {
    if (m_alwaysOnTop)
        setTopmost();
    sendMiniWindowModeChanged(isMiniMode());
}

void NativeWindow::miniModeLeft() {
    clearTopmost();
    sendMiniWindowModeChanged(isMiniMode());
}

void NativeWindow::enableMiniSize() {
    if (!isMiniSizeAllowed()) {
        VORLYN_LOG(Logging::Info, "NativeWindow").setEventName(QStringLiteral("enableMiniIsNotAllowed"));
        return;
    }
    sendMiniWindowEnabled(true);
    setMinimumSize(m_geometry->miniWidth(), m_geometry->miniHeight());
    m_miniSizeEnabled = true;
}

void NativeWindow::disableMiniSize() {
    sendMiniWindowEnabled(false);
    setMinimumSize(WindowSize::kFullMinimumWidth, WindowSize::kFullMinimumHeight);
    m_miniSizeEnabled = false;
    // Runs last: the Windows form answers the minimum size from m_miniSizeEnabled, so the flag
    // must be false before the window grows.
    if (isMiniMode())
        applyFullPlayerGeometry();
}

void NativeWindow::enableAlwaysOnTop() {
    m_alwaysOnTop = true;
    if (isMiniMode())
        setTopmost();
}

void NativeWindow::disableAlwaysOnTop() {
    m_alwaysOnTop = false;
    if (isMiniMode())
        clearTopmost();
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
