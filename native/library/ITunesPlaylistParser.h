#pragma once
// Reads the playlists array of an iTunes library file. Each user playlist becomes a playlist
// record ("name", "id", "isSmartList" for a smart one, "objectType" "playlist", "source" "iTunes")
// whose "songs" are the content fingerprints of its tracks in playlist order, found through the
// scanner's "Track ID" table and the scan timestamp database; the master playlist and iTunes'
// special playlists are skipped. A playlist can name only tracks read before it.
// Records: component "ITunesMediaScanner". Thread: the scan thread.

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>

#include "library/IITunesParser.h"

namespace Vorlyn {

class ITunesPlaylistParser : public IITunesParser {
public:
    using IITunesParser::IITunesParser;

    void parseElement(const QString& path, const QString& name, const QString& text) override;
    // "TotalPlayListParsed", "TotalPlaylistItemsParsed", "TotalPlaylistItemsIgnored".
    void addStatistics(QVariantMap& statistics) override;

private:
    void takePlaylistValue();
    void finishPlaylist();
    // Replaces the track paths of "songs" by their fingerprints, leaving out tracks without one.
    void processScannedPlaylist(QVariantMap& playlist);

    QVariantMap m_playlist;
    QVariantList m_trackIds;
    bool m_inPlaylistItems = false;
    bool m_skipPlaylist = false;
    uint32_t m_playlistsParsed = 0;
    uint32_t m_itemsParsed = 0;
    uint32_t m_itemsIgnored = 0;
};

}  // namespace Vorlyn
