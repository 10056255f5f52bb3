#pragma once
// The main window of the browser process, the part every platform shares: whether the page allows
// the mini player, whether the mini player stays on top, and the page's notifications of both
// ("MiniWindowEnabled_WindowProxy" with "isEnabled", "MiniWindowModeChanged_WindowProxy" with
// "isMiniMode", sent to the renderer; a notification that cannot leave because no page is there
// yet is dropped). The window's geometry (WindowSize) decides which shape it has and tells this
// object, its observer, of every change. The platform form makes the window and moves it.
// Thread: the browser's UI thread, which owns the window.

#include <memory>

#include "desktop/NativePlaybackController.h"
#include "desktop/WindowSize.h"
#include "platform/win32/base/Types.h"

namespace Vorlyn {

class NativeWindow : public WindowSize::Observer {
public:
    NativeWindow() = default;
    ~NativeWindow() override = default;
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    // The shape changed (also to the shape it had): topmost follows, and the page hears it.
    void miniModeEntered() override;
    void miniModeLeft() override;

    // Makes the window, hidden. False when the platform refuses its window class.
    virtual bool initialize() = 0;
    // Hides the window and keeps its geometry for the next start.
    virtual bool hide() = 0;
    // The mini shape, shown. Callers check isMiniSizeEnabled.
    virtual void applyMiniPlayerGeometry() = 0;
    // The full shape, shown (maximised when it was).
    virtual void applyFullPlayerGeometry() = 0;
    // Back at the full shape, shown.
    virtual void restoreGeometry() = 0;
    // Shown and in front of every other window.
    virtual void bringToForeground() = 0;
    // The page forbids the mini player: it hears "isEnabled" false, the smallest size is the full
    // player's again, and a window in the mini shape returns to the full one.
    virtual void disableMiniSize();
    // The page allows it: it hears "isEnabled" true, and the smallest size the user can drag the
    // window to becomes the mini size. Where the platform allows no mini player, only logged.
    virtual void enableMiniSize();
    // While the page is not ready to be seen: the browser's view is hidden and the window, whenever
    // it shows, shows a sign that the program is loading in its place.
    virtual void showLoadingSign() = 0;
    // The browser's view shows in the window again.
    virtual void hideLoadingSign() = 0;
    virtual bool isShowingLoadingSign() const = 0;
    virtual void setTopmost() = 0;
    virtual void clearTopmost() = 0;
    virtual void setMinimumSize(int width, int height) = 0;
    virtual bool isMiniSizeAllowed() const = 0;
    // The desktop's playback controls of the window (its media keys, its taskbar buttons).
    virtual NativePlaybackController& playbackController() = 0;

    // The mini player stays above other windows (at once when it is showing) or no longer does.
    void enableAlwaysOnTop();
    void disableAlwaysOnTop();

    bool isMiniSizeEnabled() const { return m_miniSizeEnabled; }
    bool isAlwaysOnTop() const { return m_alwaysOnTop; }
    bool isMiniMode() const { return m_geometry && m_geometry->isMiniMode(); }
    // Null until initialize made the window.
    HWND handle() const { return m_window; }
    // The window's two shapes; made by the platform form's constructor.
    WindowSize& geometry() const { return *m_geometry; }

protected:
    static void sendMiniWindowEnabled(bool isEnabled);
    static void sendMiniWindowModeChanged(bool isMiniMode);

    HWND m_window = nullptr;
    std::unique_ptr<WindowSize> m_geometry;

private:
    bool m_miniSizeEnabled = false;
    bool m_alwaysOnTop = false;
};

}  // namespace Vorlyn
