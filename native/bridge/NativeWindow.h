#pragma once
// The main window of the browser process, the part every platform shares: whether the page allows
// the mini player, whether the mini player stays on top, which shape the window has, and the
// page's notifications of both ("MiniWindowEnabled_WindowProxy" with "isEnabled",
// "MiniWindowModeChanged_WindowProxy" with "isMiniMode", sent to the renderer; a notification
// that cannot leave because no page is there yet is dropped). The platform form makes the window
// and moves it.
// Thread: the browser's UI thread, which owns the window.

#include "platform/win32/Types.h"

namespace Vorlyn {

class NativeWindow {
public:
    // Full-player minimum size; the mini player's size comes from the platform.
    static constexpr int kFullMinimumWidth = 791;
    static constexpr int kFullMinimumHeight = 500;

    NativeWindow() = default;
    virtual ~NativeWindow() = default;
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    // Makes the window, hidden. False when the platform refuses its window class.
    virtual bool initialize() = 0;
    // The mini shape, shown; the page hears "isMiniMode" true. Callers check isMiniSizeEnabled.
    virtual void applyMiniPlayerGeometry() = 0;
    // The full shape, shown; the page hears "isMiniMode" false.
    virtual void applyFullPlayerGeometry() = 0;
    // Back at the full shape, shown.
    virtual void restoreGeometry() = 0;
    // Shown and in front of every other window.
    virtual void bringToForeground() = 0;

    // The page allows the mini player: it hears "isEnabled" true, and the smallest size the user
    // can drag the window to becomes the mini size.
    void enableMiniSize();
    // The page forbids it: it hears "isEnabled" false, the smallest size is the full player's
    // again, and a window in the mini shape returns to the full one.
    void disableMiniSize();
    // The mini player stays above other windows (at once when it is showing) or no longer does.
    void enableAlwaysOnTop();
    void disableAlwaysOnTop();

    bool isMiniSizeEnabled() const { return m_miniSizeEnabled; }
    bool isAlwaysOnTop() const { return m_alwaysOnTop; }
    bool isMiniMode() const { return m_miniMode; }
    // Null until initialize made the window, and after it was destroyed.
    HWND handle() const { return m_window; }

protected:
    // Called when the shape changes (also to the shape it had): the mode, topmost and the page.
    void miniModeEntered();
    void miniModeLeft();
    virtual void setTopmost() = 0;
    virtual void clearTopmost() = 0;

    HWND m_window = nullptr;

private:
    static void sendMiniWindowEnabled(bool isEnabled);
    static void sendMiniWindowModeChanged(bool isMiniMode);

    bool m_miniSizeEnabled = false;
    bool m_alwaysOnTop = false;
    bool m_miniMode = false;
};

}  // namespace Vorlyn
