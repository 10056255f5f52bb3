#pragma once
// The Windows form of the playback controls: from Windows 7 on, the taskbar announces a new
// taskbar button with the registered message "TaskbarButtonCreated", and the controller then
// keeps the window's three thumbnail buttons (previous, play/pause, next) in step with the page's
// play state and tooltips. On an older Windows nothing is registered ("blockedTaskbarOnOldWindowsEvent")
// and the page's reports are accepted and dropped. The native window offers it every message
// first and hands it the thumbnail buttons' clicks. The play state the buttons show is the desktop's
// media player's too (Win32::MprisPlayer), whose Play and Pause act on it.
// Thread: the browser's UI thread.

#include "desktop/NativePlaybackController.h"
#include "platform/win32/windows/Window.h"

namespace Vorlyn {

class TaskbarPlaybackControllerWin : public NativePlaybackController {
public:
    // The thumbnail buttons' ids.
    static constexpr int kPreviousButton = 0;
    static constexpr int kPlayPauseButton = 1;
    static constexpr int kNextButton = 2;

    TaskbarPlaybackControllerWin();

    void togglePlaybackControls(const QString& playState) override;
    void setPlaybcakControlCommandStrings() override;
    void pageEnded() override;

    // True when it took the message ("TaskbarButtonCreated", which makes the buttons anew).
    bool handleTaskbarMessage(HWND window, UINT message, HINSTANCE instance);
    // A click on thumbnail button `id`; false for an unknown id.
    bool handleThumbButtonCommand(int id);

    // The message id of "TaskbarButtonCreated"; 0 before Windows 7.
    UINT taskbarButtonCreatedMessage() const { return m_taskbarButtonCreated; }

private:
    void createButtons(HWND window, HINSTANCE instance);
    void setPlaying(bool playing);

    UINT m_taskbarButtonCreated = 0;
    HWND m_window = nullptr;
};

}  // namespace Vorlyn
