#pragma once
// The desktop's own playback controls, in the browser process: the media keys and the taskbar's
// thumbnail buttons become media-action commands for the page ("MediaAction_NextTrack",
// "MediaAction_PlayToggle", "MediaAction_PrevTrack", "MediaAction_StopTrack"), each sent to the
// renderer's native message queue as "Command_NativeMessageQueue" with the text as its one
// argument; a send that fails is logged (component "TaskbarManager") and not retried. The page in
// turn reports its play state ("PlayToggle_NativePlaybackController" with "playState") and the
// buttons' tooltips ("PlaybackCommandStrings_NativePlaybackController" with "commands", which
// replaces the whole map); the platform form shows them. A media action never changes the play
// state: the page's report does.
// Thread: the browser's UI thread (window procedure and router dispatch).

#include <QString>
#include <QVariantMap>

#include "ipc/ProcessMessageHandler.h"

namespace Vorlyn {

class NativePlaybackController : public ProcessMessageHandler {
public:
    // The default tooltips; registers the two messages with the process's router.
    NativePlaybackController();

    // "Playing", "Not Playing" or "Toggle".
    virtual void togglePlaybackControls(const QString& playState) = 0;
    // Shows the current command strings on the buttons.
    virtual void setPlaybcakControlCommandStrings() = 0;
    // The page's process has ended, and what it played went with it: the controls offer Play, and
    // the desktop's media player says that nothing is there to play until a page plays again.
    virtual void pageEnded() = 0;

    void NextTrack();
    void PrevTrack();
    void StopTrack();
    void PlayPauseToggle();

    bool isPlaying() const { return m_playing; }
    bool isTaskbarEnabled() const { return m_taskbarEnabled; }
    const QVariantMap& commandStrings() const { return m_commandStrings; }

    bool onPlayToggle(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message);
    bool onCommandStrings(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                          CefRefPtr<CefProcessMessage> message);

protected:
    void declareMessageCallbacks() override;

    bool m_taskbarEnabled = false;
    bool m_playing = false;
    QVariantMap m_commandStrings;

private:
    static void sendMediaAction(const char* command, const char* failureEvent);
};

}  // namespace Vorlyn
