#pragma once
// The play state the desktop shows for the client: the media applet's status (MPRIS
// PlaybackStatus) and the taskbar's play button, which the browser's playback controller keeps
// ("PlayToggle_NativePlaybackController" with "playState"). The page reports it through "Core";
// until the page has once, the client's own player does, each time it starts or stops playing. A
// page that never reports would otherwise leave the desktop saying "Paused" while the client
// plays, and the desktop's Play, which is the play/pause key only while nothing plays, would then
// pause it. Once the page reports, its word is the only one, as the page may play by other means.
// Thread: the renderer thread.

#include <QString>

namespace Vorlyn {
namespace Audio {

class PlayStateReport {
public:
    // The page's report ("Playing", "Not Playing", "Toggle"), sent as it is.
    static void fromPage(const QString& playState);
    // The player started (true) or stopped playing; sent while the page has never reported.
    static void fromPlayer(bool playing);
};

}  // namespace Audio
}  // namespace Vorlyn
