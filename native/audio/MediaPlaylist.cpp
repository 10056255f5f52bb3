/*
 * Lays items end to end on one time line, finds the item at a given time and makes item URIs
 * absolute.
 */
#include "audio/MediaPlaylist.h"

#include <QUrl>

#include <algorithm>

namespace Vorlyn {

void MediaPlaylist::addItem(const PlaylistItem& item) {
    m_items.push_back(item);
    m_items.back().m_startTime = m_totalDuration;
    // Adding in playlist order gives the same sum as adding all items again, in constant time.
    m_totalDuration += item.duration();
}

MediaPlaylist::Items::const_iterator MediaPlaylist::findItem(double seconds) const {
    const auto found = std::upper_bound(m_items.begin(), m_items.end(), seconds,
                                        [](double time, const PlaylistItem& item) { return time < item.endTime(); });
    // upper_bound gives the first item that ends after `seconds`. With durations 10 and 5, time 10
    // gives the second item, which starts at 10; -1 finds the first but lies before its start, so
    // the result is end().
    if (found == m_items.end() || found->startTime() > seconds || !(seconds < found->endTime()))
        return m_items.end();
    return found;
}

void MediaPlaylist::resolveItemUrls(const QString& playlistUrl) {
    const QUrl base(playlistUrl);
    for (PlaylistItem& item : m_items) {
        const QUrl reference(item.m_url);
        if (reference.isRelative()) item.m_url = base.resolved(reference).toString(QUrl::FullyEncoded);
    }
}

}  // namespace Vorlyn
