#pragma once
// Imports the Windows Media Player library for the local-media scan whose source is "Windows
// Media Player", through the player's automation objects: every audio item becomes a media
// metadata map (its names, dates and numbers from the player, "diskNumber" and the picture from
// the file's tags) for the media processor, unless its file lies in a folder another source of
// the request scans (compared without regard to case, at a path component's boundary), is gone,
// empty, unchanged since its last scan, of a kind the request does not scan, unreadable, or a
// content duplicate. Then every playlist becomes a playlist record of its members' fingerprints
// (at most 5000 members read).
// A file that cannot be read (no fingerprint) is counted with the files not found and left
// unrecorded, so that the next scan tries it again.
// Records: component "WmpMediaScanner"; statistics with the prefix "wmp".
// Thread: made, run and destroyed on the scan thread, which is the player's apartment.

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>

#include "Util/src/ComRef.h"
#include "library/MediaScanner.h"

struct IWMPCore;
struct IWMPMedia;
struct IWMPPlaylist;

namespace Vorlyn {

class WmpMediaScanner : public MediaScanner {
    Q_OBJECT
public:
    // `coveredPaths` are the folders (path keys with backslashes) the request's other sources
    // scan. Throws CreateException, logged, when the apartment or the player cannot be set up.
    WmpMediaScanner(MediaProcessor& processor, MediaParserManager& parserManager, MediaScanTimestampDatabase& database,
                    const QStringList& coveredPaths, ScanClock clock = ScanClock::system());
    ~WmpMediaScanner() override;

    void scanMediaLibrary() override;
    void logStatistics() override;

    // The most members read from one playlist.
    static constexpr int MaxPlaylistSize = 5000;

private:
    // False, logged, without the player.
    bool hasCore() const;
    void findTracks();
    void processWmpItem(IWMPMedia* item);
    bool shouldProcess(const QString& path);
    bool isCovered(const QString& nativePath) const;
    void findPlaylists();
    void processWmpPlaylistItem(IWMPPlaylist* playlist);
    // Appends the members' fingerprints to `songs`; the result of the call that failed, or success.
    int32_t processPlaylistItems(IWMPPlaylist* playlist, QStringList& songs);

    const QStringList m_coveredPaths;
    ComRef<IWMPCore> m_wmpCore;
    uint32_t m_totalItemsSkippedDueToOtherScan = 0;
};

}  // namespace Vorlyn
