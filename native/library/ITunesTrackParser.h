#pragma once
// Reads the tracks dictionary of an iTunes library file. Each track entry becomes a media metadata
// map whose names and numbers come from the library; its file is only tested (present, not empty,
// of a kind the request scans, changed since its last scan), fingerprinted, de-duplicated and
// asked for its picture, then handed to the media processor. Every track with a file is
// registered in the scanner's "Track ID" table, also when unchanged, so playlists can name it.
// A file that cannot be read (no fingerprint) is counted with the files not found and left
// unrecorded, so that the next scan tries it again.
// Records: component "ITunesMediaScanner". Thread: the scan thread.

#include <QMap>
#include <QString>
#include <QVariantMap>

#include <cstdint>

#include "library/IITunesParser.h"

namespace Vorlyn {

class ITunesTrackParser : public IITunesParser {
public:
    using IITunesParser::IITunesParser;

    void parseElement(const QString& path, const QString& name, const QString& text) override;
    // "TotalItemsScanned", "TotalItemsParsed", "TotalUnchangedItems", "TotalUnsupportedItems",
    // "TotalEmptyItems", "TotalNotFoundItems", "TotalDuplicateItems", "TotaliCloudItems",
    // "TotalSize" and the suffix counts ("TotalItemsScannedOfType", a map of suffix to count).
    void addStatistics(QVariantMap& statistics) override;

private:
    void takeTrackValue();
    void finishTrack();
    void processTrack();

    QVariantMap m_track;
    uint32_t m_scanned = 0;
    uint32_t m_parsed = 0;
    uint32_t m_unchanged = 0;
    uint32_t m_unsupported = 0;
    uint32_t m_empty = 0;
    uint32_t m_notFound = 0;
    uint32_t m_duplicate = 0;
    uint32_t m_withoutLocalFile = 0;
    uint64_t m_totalSize = 0;
    QMap<QString, int> m_suffixCounts;
};

}  // namespace Vorlyn
