#pragma once
// The Windows form of the main window: a top-level window of the class "Tarsek Music", titled
// "Tarsek Music", made hidden at the stored rectangle (else 1280 x 800 in the middle of the work
// area), its size cut to the work area; shown only when the page asks for a shape or the program
// brings it to the front. Its window procedure keeps the geometry in step with moves, sizes and
// drags of the frame (WindowSize decides the shape), answers the close message (the window hides
// and keeps its geometry; the first close shuts the application down, a close during shutdown
// lets the window be destroyed), the minimum size the user may drag it to, the maximise command
// (the mini player returns to the full one instead), menu commands (to the menu manager), the
// thumbnail buttons and the media keys (to the playback controller), and paints the client area in
// the window's colour, RGB(38, 38, 38) (with the loading sign centred on it while that shows), where
// the browser's window does not cover it. A low-level keyboard hook
// turns the release of a media key into one message to this window; when the desktop's media
// player is asked to raise the program, the window the hook reports to comes to the front.
// Destroying the object leaves the window (shutdown destroys it) but clears its user data and
// removes the hook when it reports to this window, so later messages get the system's default
// handling and a key calls nothing.
// Thread: the browser's UI thread, which owns the window.

#include "desktop/DesktopHost.h"
#include "desktop/NativeWindow.h"
#include "desktop/TaskbarPlaybackControllerWin.h"
#include "platform/win32/windows/Hook.h"
#include "platform/win32/windows/Paint.h"
#include "platform/win32/windows/Window.h"

namespace Vorlyn {

class NativeWindowWin : public NativeWindow {
public:
    static constexpr const wchar_t* kClassName = L"Tarsek Music";

    // `host` (null: none) gives the browser, the menus and the shutdown; it must outlive the window.
    explicit NativeWindowWin(DesktopHost* host);
    ~NativeWindowWin() override;

    // Loads and constrains the geometry, registers the class (a class registered earlier in the
    // process is taken as it is), makes the window and installs the media-key hook. A window that
    // cannot be made is logged ("failureCreatingNativeWindow" with the system's "error"), a hook
    // that cannot be installed too ("UnableToHookKeyInput"); true is still returned.
    bool initialize() override;
    bool hide() override;
    void applyMiniPlayerGeometry() override;
    void applyFullPlayerGeometry() override;
    void restoreGeometry() override;
    void bringToForeground() override;
    // The sign is painted in the window's colour; the browser's window is hidden while it shows.
    void showLoadingSign() override;
    void hideLoadingSign() override;
    bool isShowingLoadingSign() const override { return m_loadingSign; }
    void setTopmost() override;
    void clearTopmost() override;
    // The minimum is answered in WM_GETMINMAXINFO; nothing to store.
    void setMinimumSize(int width, int height) override;
    bool isMiniSizeAllowed() const override { return true; }

    TaskbarPlaybackControllerWin& playbackController() override { return m_playback; }

private:
    static LRESULT windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT mediaKeyHookProcedure(INT code, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onClose(HWND window, WPARAM wParam, LPARAM lParam);
    void onSize(HWND window, WPARAM kind);
    void onSizing(WPARAM edge, RECT* proposed);
    void onMediaKey(WPARAM key);
    void onPaint(HWND window);

    // The work area of the monitor nearest `rect`; empty (and logged) when there is no monitor data.
    static WindowSize::Rect getMonitorSize(const WindowSize::Rect& rect);
    // Only the size is cut to the work area, not the position.
    static WindowSize::Rect constrainRectToMonitorSize(const WindowSize::Rect& rect);
    static WindowSize::Rect defaultWindowRect(const WindowSize::Rect& workArea);
    bool isNativeWindowMaximized(HWND window) const;
    // Shows the window at the current rectangle, maximised when the full player was.
    void applyGeometry();
    void applyWindowPlacement(HWND window, const WindowSize::Rect& rect, bool maximized);
    void resizeBrowserToClient(HWND window);
    bool registerMediaKeyHook(HINSTANCE instance);

    DesktopHost* const m_host;
    HINSTANCE m_instance = nullptr;
    TaskbarPlaybackControllerWin m_playback;
    // The window this object pointed the media-key hook at.
    HWND m_hookWindow = nullptr;
    bool m_loadingSign = false;
    // What the window paints with: its colour, and the sign's font.
    HBRUSH m_background = nullptr;
    HFONT m_signFont = nullptr;
};

}  // namespace Vorlyn
