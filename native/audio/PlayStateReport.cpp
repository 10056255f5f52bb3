/*
 * Sends play states to the browser process as variant maps; one process-wide flag, set by the
 * page's first report, gates the player's own.
 */
#include "audio/PlayStateReport.h"

#include "ipc/ProcessMessageUtil.h"

namespace Vorlyn {
namespace Audio {

namespace {

// Nothing here sets it back to false, so it holds until the process ends.
bool& pageHasReported() {
    static bool reported = false;
    return reported;
}

void send(const QString& playState) {
    sendVariantMap({{QStringLiteral("playState"), playState}}, "PlayToggle_NativePlaybackController", PID_BROWSER);
}

}  // namespace

void PlayStateReport::fromPage(const QString& playState) {
    pageHasReported() = true;
    send(playState);
}

void PlayStateReport::fromPlayer(bool playing) {
    if (!pageHasReported())
        send(playing ? QStringLiteral("Playing") : QStringLiteral("Not Playing"));
}

}  // namespace Audio
}  // namespace Vorlyn
