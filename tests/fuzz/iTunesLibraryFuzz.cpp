// Reads arbitrary bytes as an iTunes library file, as the library scan does: streamed in pieces of
// 1024 bytes through the XML parser into track and playlist records. Whatever the bytes, the read
// ends without a fault the sanitizers see. Records stay with the media processor (its batches are
// larger than any input), so nothing waits for a page.
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Util/src/Storage.h"
#include "library/ITunesMediaScanner.h"
#include "library/MediaParserManager.h"
#include "library/MediaProcessor.h"
#include "library/MediaScanTimestampDatabase.h"

namespace {

// A home of its own for the timestamp database the scan reads, kept for the whole run.
struct Setting {
    Setting() {
        setenv("HOME", home.path().toUtf8().constData(), 1);
        setenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8().constData(), 1);
        Vorlyn::Storage::InitStorageLocations();
        database = std::make_unique<Vorlyn::MediaScanTimestampDatabase>(QStringLiteral("fuzz"));
    }
    QTemporaryDir home;
    std::unique_ptr<Vorlyn::MediaScanTimestampDatabase> database;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setting setting;
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    Vorlyn::MediaProcessor processor({{QStringLiteral("batchSizes"), QVariantList{1 << 30}}}, setting.database.get(),
                                     nullptr);
    Vorlyn::MediaParserManager parsers;
    Vorlyn::ITunesMediaScanner scanner(processor, parsers, *setting.database, setting.home.path());
    scanner.parseITunesLibrary(&file);
    return 0;
}
