#include "audio/MediaPlaylist.h"

#include <QUrl>

#include <algorithm>

namespace Vorlyn {

void MediaPlaylist::addItem(const PlaylistItem& item) {
    mItems.push_back(item);
    mItems.back().mStartTime = mTotalDuration;
    // Adding in playlist order gives the same sum as adding all items again, in constant time.
    mTotalDuration += item.duration();
}

MediaPlaylist::Items::const_iterator MediaPlaylist::findItem(double seconds) const {
    const auto found = std::upper_bound(mItems.begin(), mItems.end(), seconds,
                                        [](double time, const PlaylistItem& item) { return time < item.endTime(); });
    if (found == mItems.end() || found->startTime() > seconds || !(seconds < found->endTime()))
        return mItems.end();
    return found;
}

void MediaPlaylist::resolveItemUrls(const QString& playlistUrl) {
    const QUrl base(playlistUrl);
    for (PlaylistItem& item : mItems) {
        const QUrl reference(item.mUrl);
        if (reference.isRelative()) item.mUrl = base.resolved(reference).toString(QUrl::FullyEncoded);
    }
}

}  // namespace Vorlyn
