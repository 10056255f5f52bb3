#pragma once
// What the scan timestamp database remembers of one file: its content fingerprint and its
// last-modified time when the page took it in. The empty entry ("" and 0) stands for a file never
// recorded.

#include <QString>

#include <cstdint>

namespace Vorlyn {

struct MediaScanTimestampEntry {
    // FileSystemUtility::GetFileHash's text; empty (not null) in the empty entry.
    QString md5 = QLatin1String("");
    // Milliseconds since 1970-01-01 00:00 UTC.
    int64_t lastScanTime = 0;

    bool operator==(const MediaScanTimestampEntry& other) const {
        return md5 == other.md5 && lastScanTime == other.lastScanTime;
    }
};

}  // namespace Vorlyn
