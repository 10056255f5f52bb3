#pragma once
// The Windows form of the main window: a top-level window of the class "Tarsek Music", titled
// "Tarsek Music", made hidden at 1280 x 800 in the middle of the monitor's work area, shown only
// when the page asks for a shape or the program brings it to the front. Its window procedure
// answers the close message (the window hides; the first close shuts the application down, a
// close during shutdown lets the window be destroyed) and the minimum size the user may drag it to
// (the mini size while the page allows the mini player, else 791 x 500).
// The mini shape is 210 x 210 pixels of client area at the work area's corner.
// Thread: the browser's UI thread, which owns the window.

#include "bridge/NativeWindow.h"
#include "platform/win32/Window.h"

namespace Vorlyn {

class NativeWindowWin : public NativeWindow {
public:
    static constexpr const wchar_t* kClassName = L"Tarsek Music";
    static constexpr int kDefaultWidth = 1280;
    static constexpr int kDefaultHeight = 800;

    NativeWindowWin() = default;
    // Destroys the window when it is still there.
    ~NativeWindowWin() override;

    // Registers the class (a class registered earlier in the process is taken as it is) and makes
    // the window. A window that cannot be made is logged ("failureCreatingNativeWindow" with the
    // system's "error"); the handle then stays null and true is still returned.
    bool initialize() override;
    void applyMiniPlayerGeometry() override;
    void applyFullPlayerGeometry() override;
    void restoreGeometry() override;
    void bringToForeground() override;

    // The mini player's outer size: 210 pixels of client area in each direction inside the frame
    // and under the caption.
    static int miniWidth();
    static int miniHeight();

protected:
    void setTopmost() override;
    void clearTopmost() override;

private:
    static LRESULT windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onClose(HWND window, WPARAM wParam, LPARAM lParam);
    // Shows the window at `rect` (screen coordinates), restored.
    void applyPlacement(const RECT& rect);

    RECT m_fullRect;
};

}  // namespace Vorlyn
