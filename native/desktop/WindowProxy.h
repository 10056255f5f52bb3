#pragma once
// The page's "Window": the page switches the main window between the full and the mini player,
// allows or forbids the mini player and keeps it on top, each as a message to the browser's
// window manager ("SwitchToMiniPlayer_WindowManager" and "SwitchToFullPlayer_WindowManager"
// without payload, "DisableMiniPlayer_WindowManager" with "disabled",
// "EnabledAlwaysOnTop_WindowManager" with "enabled"); nothing is answered. The window's
// notifications come back as signals: whether the mini player is allowed
// ("MiniWindowEnabled_WindowProxy", "isEnabled") and which shape the window has
// ("MiniWindowModeChanged_WindowProxy", "isMiniMode"); a missing key reads as false.
// Thread: the renderer thread (page calls and the router's dispatch).

#include <QObject>

#include "ipc/ProcessMessageHandler.h"

namespace Vorlyn {
namespace Api {

class WindowProxy : public QObject, public ProcessMessageHandler {
    Q_OBJECT
public:
    // Named "Window"; registers its two notifications with the process's router.
    explicit WindowProxy(QObject* parent);

    Q_INVOKABLE void SwitchToMiniPlayer();
    Q_INVOKABLE void SwitchToFullPlayer();
    Q_INVOKABLE void DisableMiniPlayer(bool disabled);
    Q_INVOKABLE void EnableAlwaysOnTopMiniPlayer(bool enabled);

    // False only without a message.
    bool onMiniWindowEnabled(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                             CefRefPtr<CefProcessMessage> message);
    bool onMiniWindowModeChanged(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                 CefRefPtr<CefProcessMessage> message);

signals:
    void signalMiniPlayerEnableStateChanged(bool isEnabled);
    void signalMiniPlayerModeChanged(bool isMiniMode);

protected:
    void declareMessageCallbacks() override;
};

}  // namespace Api
}  // namespace Vorlyn
