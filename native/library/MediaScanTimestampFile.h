#pragma once
// The file of the scan timestamp database, its name and its bytes. Every number is big-endian:
//
//   entry count N    4 bytes, unsigned
//   N records        path text, md5 text, lastScanTime (8 bytes, signed)
//
// A text is its byte length L (4 bytes, unsigned) and L bytes of UTF-16 big-endian code units; a
// null text is the length FF FF FF FF alone, an empty text the length 0 ("A" is 00 00 00 02 00 41).
// There is no header or version. These are the toolkit data stream's strings and integers at
// stream version 12 (Qt 4.8), set explicitly so that no toolkit release can change the bytes.
// Records come in any order; a reader keeps the last record of a path.
// Thread: any; no state.

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>

#include <optional>

#include "library/MediaScanTimestampEntry.h"

namespace Vorlyn::MediaScanTimestampFile {

using Table = QHash<QString, MediaScanTimestampEntry>;

// The Base64 of the Base64 of the Latin-1 bytes of nameSpace + "MediaScan.db" (a character above
// U+00FF as "?"), then ".db": only letters, digits and "=" before the suffix.
QString fileName(const QString& nameSpace);

QByteArray encode(const Table& table);
// The table the bytes hold; nullopt when they are cut short or cannot be read, never a part.
std::optional<Table> decode(QIODevice& device);

}  // namespace Vorlyn::MediaScanTimestampFile
