/*
 * Creates the main window along with its manager and works out the area inside it where the engine
 * places the browser.
 */
#include "app/WindowManagerWin.h"

#include "desktop/NativeWindowWin.h"

namespace Vorlyn {

WindowManagerWin::WindowManagerWin(const CefString& startUrl, DesktopHost* host) : WindowManager(startUrl) {
    m_nativeWindow = std::make_unique<NativeWindowWin>(host);
    m_nativeWindow->initialize();
    // Nothing of the web application shows before it has loaded.
    m_nativeWindow->showLoadingSign();
}

HWND WindowManagerWin::getNativeWindowHandle() { return m_nativeWindow->handle(); }

CefWindowInfo& WindowManagerWin::getWindowInfo() {
    HWND window = getNativeWindowHandle();
    RECT client;
    // Without a window the call fails, and the empty rectangle then gives a 0 by 0 browser at the
    // origin instead of unset numbers.
    if (!GetClientRect(window, &client))
        client = RECT();
    // Starts afresh so that nothing set on an earlier call survives.
    m_windowInfo = CefWindowInfo();
    m_windowInfo.parent_window = window;
    m_windowInfo.x = client.left;
    m_windowInfo.y = client.top;
    m_windowInfo.width = client.right - client.left;
    m_windowInfo.height = client.bottom - client.top;
    m_windowInfo.style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;
    return m_windowInfo;
}

}  // namespace Vorlyn
