#pragma once
// Scans one folder tree for the local-media scan. Each file the walk yields is skipped when it is
// gone, empty, of a kind the request does not ask for or not modified since its last scan;
// otherwise its media metadata map ("md5", "path", "source", "lastScanTime", "isDRM", "size") is
// built, content duplicates are dropped, its tags are read and the finished map goes to the media
// processor. Files whose tags lack names are completed from the album the walk is in (the current
// album); those that cannot be completed yet wait, are retried whenever the album changes, and are
// sent with file-level fields at the end of the walk.
// A file that cannot be read (no fingerprint) is counted with the files not found and left
// unrecorded, so that the next scan tries it again.
// The walk follows symbolic links, skips hidden files and streams: nothing of the tree is
// collected in advance. Records: component "FSMediaScanner"; statistics with the prefix "fs".
// Thread: the scan thread.

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>

#include "library/CurrentAlbum.h"
#include "library/MediaScanner.h"

namespace Vorlyn {

class FSMediaScanner : public MediaScanner {
    Q_OBJECT
public:
    // The folder is trimmed; the three objects are not owned.
    FSMediaScanner(MediaProcessor& processor, MediaParserManager& parserManager, MediaScanTimestampDatabase& database,
                   const QString& folder, ScanClock clock = ScanClock::system());

    void scanMediaLibrary() override;
    void logStatistics() override;

private:
    void processScannedItem(QVariantMap& map);
    void processPendingItems();
    void processRemainingItems();
    void processItemWithUnknownMetaData(QVariantMap& map);

    const QString m_sourceFolder;
    CurrentAlbum m_currentAlbum;
    QVariantList m_pendingItems;
    uint32_t m_itemsFromCurrentAlbum = 0;
    uint32_t m_itemsWithNoMetaData = 0;
};

}  // namespace Vorlyn
