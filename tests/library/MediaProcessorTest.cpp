// The processor between the scanners and the page: batch sizes, the report, back-pressure and its
// end on abort, acknowledgements in any order, duplicates, refused records, the extension filter
// and the timestamps of acknowledged batches.
#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "LibraryTestSupport.h"
#include "Util/TempHomeAndLogLines.h"
#include "Util/src/Logging.h"
#include "Util/src/Storage.h"
#include "library/MediaProcessor.h"
#include "library/MediaScanTimestampDatabase.h"

using namespace Vorlyn;

namespace {

QVariantMap track(int n, const QString& md5 = QString()) {
    return {{"objectType", "track"},
            {"path", QStringLiteral("/music/Track %1.mp3").arg(n)},
            {"md5", md5.isNull() ? QStringLiteral("fingerprint-%1").arg(n) : md5},
            {"extension", "mp3"},
            {"lastScanTime", qint64(1000 + n)}};
}

// What the page received: each batch's size, last flag and id, in order.
struct Sent {
    explicit Sent(MediaProcessor& processor) {
        QObject::connect(&processor, &MediaProcessor::signalSendMediaProcessorResponse,
                         [this](const QVariantList& batch, bool last, uint id) {
                             std::lock_guard<std::mutex> lock(mutex);
                             batches.append(batch);
                             finishes.append(last);
                             ids.append(id);
                             changed.notify_all();
                         });
    }
    QList<int> sizes() {
        std::lock_guard<std::mutex> lock(mutex);
        QList<int> out;
        for (const QVariantList& batch : batches) out << batch.size();
        return out;
    }
    // Waits (at most the fixtures' deadline) until `count` batches arrived; false when they did not.
    bool waitFor(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(Fixture::kWaitMs),
                                [&] { return batches.size() >= count; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    QList<QVariantList> batches;
    QList<bool> finishes;
    QList<uint> ids;
};

class MediaProcessorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Storage::InitStorageLocations()); }

    Fixture::TempHome home;
    LibraryTest::EngineThreads engine;
    std::atomic<int> aborts{0};
};

}  // namespace

TEST_F(MediaProcessorTest, SendsBatchesOfTheRequestedSizesWithTheReportLast) {
    struct Case {
        const char* name;
        QVariantMap request;
        int tracks;
        QList<int> sizes;
    } const cases[] = {
        {"the default size", {}, 600, {250, 250, 101}},
        {"listed sizes, the last one stays", {{"batchSizes", QVariantList{10, 50}}}, 120, {10, 50, 50, 11}},
        {"nothing found: the report alone", {}, 0, {1}},
        {"a size that is no number sends one by one", {{"batchSizes", QVariantList{"many"}}}, 2, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        MediaProcessor processor(c.request, nullptr, &aborts);
        Sent sent(processor);
        // The page acknowledges each batch as it arrives.
        QObject::connect(&processor, &MediaProcessor::signalSendMediaProcessorResponse,
                         [&](const QVariantList&, bool, uint id) { processor.finishLocalMediaScanBatch(id); });
        for (int i = 0; i < c.tracks; ++i) processor.processMediaObject(track(i));
        bool outstanding = true;
        processor.finish(outstanding);
        EXPECT_FALSE(outstanding) << c.name;
        EXPECT_EQ(sent.sizes(), c.sizes) << c.name;
        QList<bool> finishes;
        QList<uint> ids;
        for (int i = 0; i < c.sizes.size(); ++i) {
            finishes << (i == c.sizes.size() - 1);
            ids << uint(i);
        }
        EXPECT_EQ(sent.finishes, finishes) << c.name;
        EXPECT_EQ(sent.ids, ids) << c.name;
        const QVariantMap report = sent.batches.last().last().toMap();
        EXPECT_EQ(report, (QVariantMap{{"objectType", "report"},
                                       {"duplicateCount", qint64(0)},
                                       {"uniqueSongCount", qint64(c.tracks)},
                                       {"playlistCount", qint64(0)}}))
            << c.name;
    }
}

TEST_F(MediaProcessorTest, HoldsTheFifthBatchBackAndCompletesOnTheLastAcknowledgementInAnyOrder) {
    MediaProcessor processor({{"batchSizes", QVariantList{1}}}, nullptr, &aborts);
    Sent sent(processor);
    std::atomic<bool> scanned{false};
    std::thread scan([&] {
        for (int i = 0; i < 6; ++i) processor.processMediaObject(track(i));
        scanned = true;
    });
    ASSERT_TRUE(sent.waitFor(4));
    // Four are out: the scan thread waits in the fourth's send instead of going on to the fifth.
    EXPECT_EQ(processor.outstandingBatchCount(), 4);
    EXPECT_EQ(sent.sizes().size(), 4);
    EXPECT_FALSE(scanned);
    EXPECT_FALSE(processor.finishLocalMediaScanBatch(2));
    ASSERT_TRUE(sent.waitFor(5)) << "the fifth batch after an acknowledgement";
    EXPECT_FALSE(processor.finishLocalMediaScanBatch(0));
    ASSERT_TRUE(sent.waitFor(6));
    EXPECT_FALSE(processor.finishLocalMediaScanBatch(1));  // three left: the scan thread goes on
    scan.join();
    EXPECT_TRUE(scanned);
    EXPECT_FALSE(processor.finishLocalMediaScanBatch(3));
    bool outstanding = false;
    processor.finish(outstanding);  // the report goes out as a seventh batch
    EXPECT_TRUE(outstanding);
    for (uint id : {5u, 6u, 99u}) EXPECT_FALSE(processor.finishLocalMediaScanBatch(id)) << id;
    EXPECT_TRUE(processor.finishLocalMediaScanBatch(4));
}

// The page may acknowledge the last batch out while the report is being made: that must not count
// as the end of the scan, or the report's batch would be acknowledged after the end and its tracks
// never recorded, so that the next scan sent them again.
TEST_F(MediaProcessorTest, AnAcknowledgementWhileTheReportIsMadeLeavesTheEndToTheReportsBatch) {
    LibraryTest::RecordCatcher levels;  // the processor's info records are logged
    MediaProcessor processor({{"batchSizes", QVariantList{2}}}, nullptr, &aborts);
    Sent sent(processor);
    for (int i = 0; i < 3; ++i) processor.processMediaObject(track(i));
    ASSERT_EQ(sent.sizes(), QList<int>{2});
    std::optional<bool> endedEarly;
    const QMetaObject::Connection reportBegun = QObject::connect(
        &Logging::instance(), &Logging::eventLogged, [&](const Logging::OpEvent& event) {
            if (event.comment().startsWith("Finished processing") && !endedEarly)
                endedEarly = processor.finishLocalMediaScanBatch(0);
        });
    bool outstanding = false;
    processor.finish(outstanding);
    QObject::disconnect(reportBegun);
    ASSERT_TRUE(endedEarly.has_value());
    EXPECT_FALSE(*endedEarly) << "the report's batch is still to come";
    EXPECT_TRUE(outstanding);
    EXPECT_EQ(sent.sizes(), (QList<int>{2, 2}));
    EXPECT_TRUE(processor.finishLocalMediaScanBatch(1)) << "its acknowledgement ends the scan";
}

TEST_F(MediaProcessorTest, AnAbortEndsTheWaitOfAScanThePageStoppedAcknowledging) {
    MediaProcessor processor({{"batchSizes", QVariantList{1}}}, nullptr, &aborts);
    Sent sent(processor);
    std::thread scan([&] {
        for (int i = 0; i < 10; ++i) processor.processMediaObject(track(i));
    });
    ASSERT_TRUE(sent.waitFor(4));
    aborts = 1;
    processor.abortRequested();
    scan.join();  // returns: the wait ended
    EXPECT_EQ(sent.sizes().size(), 4);
    // Once aborted nothing more is sent, not even the report.
    bool outstanding = false;
    processor.finish(outstanding);
    EXPECT_EQ(sent.sizes().size(), 4);
    EXPECT_TRUE(outstanding);
}

TEST_F(MediaProcessorTest, DropsDuplicatesAndTracksWithoutAMinimalFieldOrFingerprint) {
    MediaProcessor processor({}, nullptr, &aborts);
    Sent sent(processor);
    QVariantMap noMd5 = track(3);
    noMd5.remove("md5");
    QVariantMap noExtension = track(4);
    noExtension.remove("extension");
    LibraryTest::RecordCatcher log;
    Logging::instance().setMinLogLevel("trace");
    processor.processMediaObject(track(1, "same"));
    processor.processMediaObject(track(2, "same"));
    processor.processMediaObject(noMd5);
    processor.processMediaObject(noExtension);
    // Two unreadable files are neither taken in nor each other's duplicates.
    processor.processMediaObject(track(5, ""));
    processor.processMediaObject(track(6, ""));
    processor.processPlaylistObject({{"objectType", "playlist"}, {"name", "Evening"}});
    bool outstanding = false;
    processor.finish(outstanding);
    Logging::instance().setMinLogLevel("info");

    ASSERT_EQ(sent.batches.size(), 1);
    const QVariantList batch = sent.batches.first();
    ASSERT_EQ(batch.size(), 3);
    EXPECT_EQ(batch[0].toMap().value("path"), "/music/Track 1.mp3");
    EXPECT_EQ(batch[1].toMap().value("name"), "Evening");
    EXPECT_EQ(batch[2].toMap(), (QVariantMap{{"objectType", "report"},
                                            {"duplicateCount", qint64(1)},
                                            {"uniqueSongCount", qint64(1)},
                                            {"playlistCount", qint64(1)}}));
    const QString texts = log.texts("MediaProcessor").join("\n");
    EXPECT_TRUE(texts.contains("Reporting MD5 duplicate song /music/Track 2.mp3 is duplicate of /music/Track 1.mp3"))
        << texts.toStdString();
    EXPECT_TRUE(texts.contains("/music/Track 3.mp3 is missing minimal data: md5")) << texts.toStdString();
    EXPECT_TRUE(texts.contains("/music/Track 4.mp3 is missing minimal data: extension")) << texts.toStdString();
    EXPECT_TRUE(texts.contains("/music/Track 5.mp3 is missing minimal data: md5")) << texts.toStdString();
}

TEST_F(MediaProcessorTest, FiltersFilesByTheRequestedExtensions) {
    const QVariantMap lower{{"extension", QStringList{"mp3", "m4a"}}};
    const QVariantMap upper{{"extension", QStringList{"MP3"}}};
    struct Case {
        const char* name;
        QVariantMap request;
        QString path;
        bool supported;
        QString extension;
    } const cases[] = {
        {"listed", lower, "/m/Song.MP3", true, "mp3"},
        {"no list: every visible file", {}, "/m/notes.txt", true, "txt"},
        {"the list is case-sensitive", upper, "/m/Song.MP3", false, "mp3"},
        {"not listed", lower, "/m/Song.flac", false, "flac"},
        {"hidden", lower, "/m/.hidden.mp3", false, "mp3"},
        {"no extension", {}, "/m/README", true, ""},
        {"no file name", {}, "/m/", false, ""},
    };
    for (const Case& c : cases) {
        MediaProcessor processor(c.request, nullptr, &aborts);
        QString extension = "unset";
        EXPECT_EQ(processor.isSupportedFile(c.path, extension), c.supported) << c.name;
        EXPECT_EQ(extension, c.extension) << c.name;
    }
}

TEST_F(MediaProcessorTest, AnAcknowledgedBatchRecordsItsTracksUnderBackslashPaths) {
    MediaScanTimestampDatabase database("processor-test");
    MediaProcessor processor({{"batchSizes", QVariantList{2}}}, &database, &aborts);
    Sent sent(processor);
    processor.processMediaObject(track(1));
    processor.processMediaObject(track(2));
    processor.processMediaObject(track(3));
    // A skipped file's timestamp is written at once.
    processor.updateScanTimestamp({{"path", "/music/Skipped.mp3"}, {"md5", "skipped"}, {"lastScanTime", qint64(7)}});
    ASSERT_EQ(sent.batches.size(), 1);
    // Before the acknowledgement only the fingerprint is known.
    EXPECT_EQ(database.getEntry("\\music\\Track 1.mp3"), (MediaScanTimestampEntry{"fingerprint-1", 0}));
    processor.finishLocalMediaScanBatch(0);
    EXPECT_EQ(database.getEntry("\\music\\Track 1.mp3"), (MediaScanTimestampEntry{"fingerprint-1", 1001}));
    EXPECT_EQ(database.getEntry("\\music\\Track 2.mp3"), (MediaScanTimestampEntry{"fingerprint-2", 1002}));
    EXPECT_EQ(database.getEntry("\\music\\Track 3.mp3"), (MediaScanTimestampEntry{"fingerprint-3", 0}));
    EXPECT_EQ(database.getEntry("\\music\\Skipped.mp3"), (MediaScanTimestampEntry{"skipped", 7}));
}

// A duplicate that reaches the processor (a file completed from its album after its twin was
// taken, an iTunes track) keeps its scan time, as the scanners' own duplicates do, so the next
// scan skips it instead of sending it as new.
TEST_F(MediaProcessorTest, ADuplicateItFindsIsRecordedWithItsScanTime) {
    MediaScanTimestampDatabase database("processor-duplicates");
    MediaProcessor processor({}, &database, &aborts);
    Sent sent(processor);
    processor.processMediaObject(track(1, "same"));
    processor.processMediaObject(track(2, "same"));
    EXPECT_EQ(database.getEntry("\\music\\Track 2.mp3"), (MediaScanTimestampEntry{"same", 1002}));
    // Once an abort is pending nothing more is written.
    aborts = 1;
    processor.processMediaObject(track(3, "same"));
    EXPECT_EQ(database.getEntry("\\music\\Track 3.mp3"), (MediaScanTimestampEntry{"", 0}));
}
