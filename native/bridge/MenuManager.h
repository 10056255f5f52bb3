#pragma once
// The page's popup menus. No menu can be built yet; the manager already knows the window its
// menus will belong to.
// Thread: the browser's UI thread.

#include "platform/cef/cef_base.h"
#include "platform/win32/Types.h"

namespace Vorlyn {

class MenuManager : public virtual CefBase {
public:
    // The window the menus belong to (null before the main window exists).
    void setWindowHandle(HWND window) { m_window = window; }
    HWND windowHandle() const { return m_window; }

private:
    HWND m_window = nullptr;
};

// The Windows form of the menu manager.
class MenuManagerWin : public MenuManager {
private:
    IMPLEMENT_REFCOUNTING(MenuManagerWin);
};

}  // namespace Vorlyn
