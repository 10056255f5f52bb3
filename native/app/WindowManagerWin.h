#pragma once
// The Windows form of the window manager. Until the native main window exists the browser gets
// the engine's own window: no parent, no placement.
// Thread: the engine's UI thread.

#include "app/WindowManager.h"

namespace Vorlyn {

class WindowManagerWin : public WindowManager {
public:
    explicit WindowManagerWin(const CefString& startUrl);

    HWND getNativeWindowHandle() override { return nullptr; }
    CefWindowInfo& getWindowInfo() override { return m_windowInfo; }

private:
    IMPLEMENT_REFCOUNTING(WindowManagerWin);
};

}  // namespace Vorlyn
