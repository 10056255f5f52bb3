#pragma once
// The Windows form of the window manager: it makes the main window (NativeWindowWin) when it is
// made, and tells the engine to put the browser into that window's client area as a visible child.
// Thread: the engine's UI thread.

#include "app/WindowManager.h"
#include "desktop/DesktopHost.h"

namespace Vorlyn {

class WindowManagerWin : public WindowManager {
public:
    // Makes and initialises the main window, hidden; `host` (null: none) as NativeWindowWin's.
    WindowManagerWin(const CefString& startUrl, DesktopHost* host);

    HWND getNativeWindowHandle() override;
    // A visible child (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP) of
    // the main window over its whole client area.
    CefWindowInfo& getWindowInfo() override;

private:
    IMPLEMENT_REFCOUNTING(WindowManagerWin);
};

}  // namespace Vorlyn
