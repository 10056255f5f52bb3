// Reads arbitrary bytes as the file of the scan timestamp database. Whatever the bytes, the read
// must give a whole table or none, and a table it gives must come back the same when written and
// read again.
#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "library/MediaScanTimestampFile.h"

namespace {

std::optional<Vorlyn::MediaScanTimestampFile::Table> decode(QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return Vorlyn::MediaScanTimestampFile::decode(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto table = decode(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    if (table && decode(Vorlyn::MediaScanTimestampFile::encode(*table)) != table)
        std::abort();
    return 0;
}
