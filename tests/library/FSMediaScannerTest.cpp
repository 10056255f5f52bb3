// The folder scanner on small trees: what it skips and why, duplicates, completion from the album
// being walked, files sent with file-level fields only, hidden files and links.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <atomic>
#include <unistd.h>

#include "LibraryTestSupport.h"
#include "Util/TempHomeAndLogLines.h"
#include "Util/src/FileSystemUtility.h"
#include "Util/src/Storage.h"
#include "library/FSMediaScanner.h"
#include "library/MediaParserManager.h"
#include "library/MediaProcessor.h"
#include "library/MediaScanTimestampDatabase.h"

using namespace Vorlyn;

namespace {

// Members are built in the order declared, so the temporary home exists before the engine threads
// and the database and outlasts them. The database and the abort flag belong to the test, not to
// one scan, so a second scan() sees what the first one recorded.
class FSMediaScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Storage::InitStorageLocations());
        root = home.path() + "/library";
        ASSERT_TRUE(QDir().mkpath(root));
    }

    // Scans `folder` with `request`; the records the page received, the report left out.
    QVariantList scan(const QString& folder, const QVariantMap& request = {}) {
        MediaProcessor processor(request, &database, &aborts);
        MediaParserManager parsers;
        // The scanner is handed the processor and the parsers, so it is declared after them and
        // destroyed before them.
        FSMediaScanner scanner(processor, parsers, database, folder);
        return LibraryTest::acknowledgedScan(processor, scanner);
    }
    QString copy(const QString& fixture, const QString& relative) {
        return LibraryTest::copyFixture(fixture, QFileInfo(root + "/" + relative).absolutePath(),
                                        QFileInfo(relative).fileName());
    }
    // Sorted, so that the tests do not depend on the order in which the walk meets the files.
    static QStringList names(const QVariantList& records) {
        QStringList out;
        for (const QVariant& record : records) out << record.toMap().value("fileName").toString();
        out.sort();
        return out;
    }
    static qint64 count(const LibraryTest::RecordCatcher& log, const char* name) { return LibraryTest::eventCount(log, name); }

    Fixture::TempHome home;
    LibraryTest::EngineThreads engine;
    MediaScanTimestampDatabase database{"fs-test"};
    std::atomic<int> aborts{0};
    QString root;
};

}  // namespace

TEST_F(FSMediaScannerTest, ABlankOrMissingSourceIsIgnored) {
    for (const QString& folder : {QString("   "), root + "/gone"}) {
        // A new catcher for each folder keeps the counts of the two rounds apart.
        LibraryTest::RecordCatcher log;
        EXPECT_TRUE(scan(folder).isEmpty());
        EXPECT_EQ(log.events("fsMediaScanBlankSourceIgnored").size(), 1u) << folder.toStdString();
        EXPECT_EQ(count(log, "fsFilesItemsScanned"), 0) << folder.toStdString();
    }
}

TEST_F(FSMediaScannerTest, SkipsEmptyUnsupportedDuplicateAndUnchangedFiles) {
    copy("v24.mp3", "a/Tagged.mp3");
    copy("v24.mp3", "b/Same content.mp3");
    // The content is a real MP3 file, so only the extension can make the scanner skip it.
    copy("v23.mp3", "Notes.txt");
    QFile empty(root + "/Empty.mp3");
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();

    LibraryTest::RecordCatcher log;
    const QVariantList first = scan(root, {{"extension", QStringList{"mp3"}}});
    ASSERT_EQ(first.size(), 1);
    const QVariantMap record = first[0].toMap();
    EXPECT_EQ(record.value("source"), root);
    EXPECT_EQ(record.value("isDRM"), false);
    EXPECT_FALSE(record.value("md5").toString().isEmpty());
    // Each of the four files has one outcome below: one empty, one unsupported, one duplicate and
    // one parsed.
    EXPECT_EQ(count(log, "fsFilesItemsScanned"), 4);
    EXPECT_EQ(count(log, "fsTotalEmptyFilesSkipped"), 1);  // empty before unsupported
    EXPECT_EQ(count(log, "fsTotalUnsupportedFilesSkipped"), 1);
    EXPECT_EQ(count(log, "fsTotalDuplicateFilesSkipped"), 1);
    EXPECT_EQ(count(log, "fsTotalFilesParsed"), 1);

    // Both copies are recorded: the next scan finds them unchanged, to the millisecond.
    LibraryTest::RecordCatcher again;
    EXPECT_TRUE(scan(root, {{"extension", QStringList{"mp3"}}}).isEmpty());
    EXPECT_EQ(count(again, "fsTotalUnchangedFilesSkipped"), 2);

    // One millisecond later than recorded, the file is read again.
    const QString sent = record.value("path").toString();
    // Entries are stored under the native path key, so the path from the record has to be
    // converted before the lookup.
    const QString key = FileSystemUtility::NativePathKey(sent);
    MediaScanTimestampEntry entry = database.getEntry(key);
    // The stored time is now 1 ms older than the file's modification time, which is enough for the
    // file to count as changed. It is sent again although the other copy, with the same content,
    // is still recorded and is skipped as unchanged.
    entry.lastScanTime -= 1;
    database.setEntry(key, entry);
    const QVariantList third = scan(root, {{"extension", QStringList{"mp3"}}});
    ASSERT_EQ(third.size(), 1);
    EXPECT_EQ(third[0].toMap().value("path"), sent);
}

TEST_F(FSMediaScannerTest, CompletesFilesFromTheAlbumTheWalkIsIn) {
    // The folder names the album and its album artist; one file has complete tags, two have none.
    copy("v24.mp3", "The Quenby Assembly/Saltglass Rooms/Complete.mp3");
    // Both names sort before Complete.mp3. In a walk by name they are met before the album is
    // known and have to be completed afterwards.
    copy("untagged.mp3", "The Quenby Assembly/Saltglass Rooms/01.First.mp3");
    copy("untagged.mp3", "The Quenby Assembly/Saltglass Rooms/02.Second.mp3");
    // One byte less gives the second copy a fingerprint of its own; with equal content it would be
    // skipped as a duplicate. The loose file below loses two bytes for the same reason.
    QFile::resize(root + "/The Quenby Assembly/Saltglass Rooms/02.Second.mp3",
                  QFileInfo(root + "/The Quenby Assembly/Saltglass Rooms/01.First.mp3").size() - 1);
    // Elsewhere, a file no album completes.
    copy("untagged.mp3", "Loose/03.Alone.mp3");
    QFile::resize(root + "/Loose/03.Alone.mp3", QFileInfo(root + "/Loose/03.Alone.mp3").size() - 2);

    LibraryTest::RecordCatcher log;
    const QVariantList records = scan(root);
    ASSERT_EQ(names(records), QStringList({"01.First.mp3", "02.Second.mp3", "03.Alone.mp3", "Complete.mp3"}));
    for (const QVariant& record : records) {
        const QVariantMap map = record.toMap();
        // Complete.mp3 lies in the album's folder too, but its own tags suffice, so it must not
        // carry the mark of a completed file.
        const bool fromAlbum = map.value("path").toString().contains("Saltglass Rooms") &&
                               map.value("fileName") != "Complete.mp3";
        EXPECT_EQ(map.value("usedCurrentAlbumDeduction").toBool(), fromAlbum) << map.value("fileName").toString().toStdString();
        if (fromAlbum) {
            EXPECT_EQ(map.value("album"), "Saltglass Rooms");
            // The path holds only the album artist and the album, so this name can only have come
            // from the tags of Complete.mp3.
            EXPECT_EQ(map.value("artist"), "Orla Quenby");
        }
    }
    EXPECT_EQ(count(log, "fsTotalItemsParsedViaCurrentAlbumLogic"), 2);
    EXPECT_EQ(count(log, "fsTotalItemsParsedWithNoMetaData"), 1);
    EXPECT_EQ(log.events("fsMediaScanNoMetaDataFound").size(), 1u);
}

TEST_F(FSMediaScannerTest, FollowsLinksSkipsHiddenFilesAndEndsOnALinkCycle) {
    // The folder lies beside the library, not in it, so its file can be reached only through the
    // link.
    const QString outside = home.path() + "/outside";
    LibraryTest::copyFixture("v24.mp3", outside, "Linked.mp3");
    ASSERT_EQ(symlink(outside.toUtf8().constData(), (root + "/link").toUtf8().constData()), 0);
    // Following this link leads back to the root, which holds the link again. The main check is
    // that the scan returns at all: a second visit to Linked.mp3 would be dropped as a duplicate
    // and leave no trace in the records.
    ASSERT_EQ(symlink(root.toUtf8().constData(), (root + "/loop").toUtf8().constData()), 0);
    // Its content differs from that of Linked.mp3, so it cannot be missing merely as a duplicate.
    copy("v23.mp3", ".Hidden.mp3");
    const QVariantList records = scan(root);
    ASSERT_EQ(names(records), QStringList({"Linked.mp3"}));
}

TEST_F(FSMediaScannerTest, AnAbortDuringTheWalkStopsItAtTheNextFile) {
    for (int i = 0; i < 3; ++i) {
        const QString path = copy("v24.mp3", QStringLiteral("Loose/%1.mp3").arg(i));
        QFile::resize(path, QFileInfo(path).size() - i);  // three contents
    }
    // With a batch size of 1 the first track is sent as soon as it is ready. In a larger batch the
    // page would get it, and abort, only after more files had been read.
    MediaProcessor processor({{"batchSizes", QVariantList{1}}}, &database, &aborts);
    int sent = 0;
    // The page aborts on receiving the first track.
    QObject::connect(&processor, &MediaProcessor::signalSendMediaProcessorResponse, [&](const QVariantList&, bool, uint) {
        ++sent;
        // The slot has no receiver object, so it runs directly inside the emit, and the flag is
        // set before the scanner goes on to the next file.
        aborts = 1;
    });
    LibraryTest::RecordCatcher log;
    MediaParserManager parsers;
    FSMediaScanner scanner(processor, parsers, database, root);
    scanner.scanMediaLibrary();
    // The scan is run by hand here, so the counts have to be logged explicitly before they can be
    // checked.
    scanner.logStatistics();
    EXPECT_EQ(sent, 1);
    // The second file is not even counted as scanned, so the flag is looked at before a file is
    // counted.
    EXPECT_EQ(count(log, "fsFilesItemsScanned"), 1);
    EXPECT_EQ(count(log, "fsTotalFilesParsed"), 1);
}
