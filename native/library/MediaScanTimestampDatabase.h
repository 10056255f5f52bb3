#pragma once
// What the last scans of one namespace (a text the page gives with each scan request) remember of
// every file the page took in: its content fingerprint and last-modified time, by path key (the
// absolute path with backslash separators, FileSystemUtility::NativePathKey, compared exactly).
// A scan skips a file not modified since, and finds a playlist's tracks by their fingerprint.
// The table lives in memory for one scan: it is read from its file in the per-user Data folder
// when the object is made and written back whole when it is destroyed. The file (see
// MediaScanTimestampFile.h) is replaced only by a complete new one, so a crash or a failed write
// leaves the previous scan's file as it was; a damaged or missing file gives an empty table.
// Records: component "MediaScanTimestampDatabase", INFO events with the times and sizes.
// Thread: any. Every operation takes the object's recursive mutex, also across the file's read
// and write: the scan thread reads and updates entries while the page's acknowledged batches are
// recorded from the scan handler's thread.

#include <QString>
#include <QVariantList>

#include <mutex>

#include "library/MediaScanTimestampEntry.h"
#include "library/MediaScanTimestampFile.h"

namespace Vorlyn {

class MediaScanTimestampDatabase {
public:
    // Reads the namespace's file (logged: "timeToOpenMediaScanTimeStampDB", "msec").
    explicit MediaScanTimestampDatabase(const QString& nameSpace);
    // Writes the file (logged: "timeToCloseMediaScanTimeStampDB", "msec").
    ~MediaScanTimestampDatabase();
    MediaScanTimestampDatabase(const MediaScanTimestampDatabase&) = delete;
    MediaScanTimestampDatabase& operator=(const MediaScanTimestampDatabase&) = delete;

    // Writes the whole table to the file and logs the entries written
    // ("mediaScanTimeStampDBNumEntries", "count") and the size of the file on disk afterwards
    // ("mediaScanTimeStampDBFileSize", "bytes"; 0 without a file). A write that fails is logged
    // and leaves the previous file.
    void writeDBToFile();

    // The path's entry; a path not in the table is added with the empty entry, which is answered.
    MediaScanTimestampEntry getEntry(const QString& path);
    void setEntry(const QString& path, const MediaScanTimestampEntry& entry);
    void clear();
    // Records one batch the page acknowledged: for each map with a "path" and an "md5", the entry
    // ("md5", "lastScanTime" as a 64-bit number, 0 when it is none) under the path's key. Other
    // items are skipped.
    void updateEntries(const QVariantList& items);

    QString filePath() const { return m_filePath; }

private:
    void readDBFromFile();

    std::recursive_mutex m_mutex;
    const QString m_filePath;
    MediaScanTimestampFile::Table m_table;
};

}  // namespace Vorlyn
