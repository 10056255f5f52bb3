// The page's scan handler and the coordinator it runs on the scan thread: sources in order, the
// report and completion, rescans, the folders the media player's scan leaves to other sources, a
// scanner that cannot be made, refusals, aborts (also of a scan waiting for acknowledgements),
// an acknowledgement before the scan began, and durations that cross midnight.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QTimer>

#include <atomic>
#include <memory>

#include "LibraryTestSupport.h"
#include "Util/TempHomeAndLogLines.h"
#include "Util/src/FileSystemUtility.h"
#include "Util/src/Storage.h"
#include "library/MediaScanCoordinator.h"
#include "library/MediaScanHandler.h"
#include "platform/win32/com/MediaPlayer.h"

using namespace Vorlyn;

namespace {

// What the page receives from a handler, acknowledging each batch unless told not to.
struct Page {
    // The three connections name no receiver object, so the lambdas run directly where the handler
    // emits and stay connected for as long as the handler lives. A second Page made on the same
    // handler therefore receives beside the first one, and each counts from its own empty lists.
    explicit Page(Api::MediaScanHandler& handler, bool acknowledge = true) : handler(handler) {
        QObject::connect(&handler, &Api::MediaScanHandler::signalSendScanLocalMediaResponse,
                         [this, acknowledge](const QVariantList& batch, bool finish, uint id) {
                             batches.append(batch);
                             ids.append(id);
                             finished.append(finish);
                             // Both flags have to be true: the constructor's argument is captured
                             // by value, while the member can be turned off in the middle of a
                             // scan. The batch is stored before it is acknowledged, so whatever
                             // the acknowledgement sets off finds it already counted.
                             if (acknowledge && this->acknowledge) this->handler.localMediaScanBatchProcessed(id);
                         });
        QObject::connect(&handler, &Api::MediaScanHandler::signalSendScanLocalMediaErrorResponse,
                         [this](const QString& message) { errors.append(message); });
        QObject::connect(&handler, &Api::MediaScanHandler::signalCurrentLocalMediaScanComplete, [this] { ++completions; });
    }
    // Every record received, in order.
    QVariantList records() const {
        QVariantList all;
        // Joins the batch's items one by one, where the constructor's append keeps a batch as a
        // single element. Five tracks and the report arriving in three batches thus give three
        // entries in batches but six records here.
        for (const QVariantList& batch : batches) all += batch;
        return all;
    }
    QStringList fileNames() const {
        QStringList names;
        // Skips whatever is not a track, such as the closing report, so a test can compare the
        // list with its files alone. The folder is dropped because the temporary home differs from
        // run to run.
        for (const QVariant& record : records())
            if (record.toMap().value("objectType") == "AUDIO")
                names << QFileInfo(record.toMap().value("path").toString()).fileName();
        return names;
    }
    // Compares with >=, so a completion that came before the call ends the wait at once, and one
    // too many does not hang it. A test that needs exactly one completion has to compare
    // completions afterwards.
    bool waitForCompletion(int count = 1) { return LibraryTest::processEventsUntil([&] { return completions >= count; }); }

    Api::MediaScanHandler& handler;
    bool acknowledge = true;
    QList<QVariantList> batches;
    QList<uint> ids;
    QList<bool> finished;
    QStringList errors;
    int completions = 0;
};

class MediaScanHandlerTest : public ::testing::Test {
protected:
    // The fixture's members are built before this runs, so the temporary home is already in place
    // when the storage locations are set up. If that fails, the ASSERT keeps the test body from
    // running.
    void SetUp() override {
        LibraryTest::application();
        ASSERT_TRUE(Storage::InitStorageLocations());
    }
    // A folder of `count` tracks, each of a content no other track of the test has.
    QString folder(const QString& name, int count) {
        const QString path = home.path() + "/" + name;
        for (int i = 0; i < count; ++i) {
            const QString file = LibraryTest::copyFixture("v24.mp3", path, QStringLiteral("%1 %2.mp3").arg(name).arg(i));
            // Cuts one byte more from each copy than from the one before. The count runs on across
            // calls: folder("First", 3) removes 1, 2 and 3 bytes, and a following folder("Second",
            // 2) removes 4 and 5. With a count restarted per folder, the first tracks of two
            // folders would be identical.
            QFile::resize(file, QFileInfo(file).size() - ++m_tracksMade);
        }
        return path;
    }
    // Reads the field from the latest record of the event. An event that was not logged gives -1,
    // while a field that is absent or no number gives 0, so a check for more than 0 fails in both
    // cases.
    static qint64 field(const LibraryTest::RecordCatcher& log, const char* event, const char* name) {
        const auto events = log.events(event);
        return events.empty() ? -1 : events.back().metadata().value(name).toLongLong();
    }

    // Declared ahead of engine and so destroyed after it: the folder is still there while the
    // engine's threads are taken down.
    Fixture::TempHome home;
    LibraryTest::EngineThreads engine;
    int m_tracksMade = 0;
};

}  // namespace

TEST_F(MediaScanHandlerTest, ThePageFindsItsSignalsSlotsAndMethodsByName) {
    Api::MediaScanHandler handler;
    EXPECT_EQ(handler.objectName(), "MediaScanHandler");
    const QMetaObject* meta = handler.metaObject();
    QStringList methods;
    // Starting at methodOffset() leaves out what QObject itself declares. The signatures are Qt's
    // normalised form, without parameter names or const references, and they come in declaration
    // order within signals, slots and invokable methods, so adding, renaming or reordering one
    // breaks the comparison.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) methods << meta->method(i).methodSignature();
    EXPECT_EQ(methods, QStringList({"signalSendScanLocalMediaResponse(QVariantList,bool,uint)",
                                    "signalSendScanLocalMediaErrorResponse(QString)",
                                    "signalMediaScanBatchFinished(uint)", "signalCurrentLocalMediaScanComplete()",
                                    "slotSendScanLocalMediaResponse(QVariantList,bool,uint)",
                                    "slotSendScanLocalMediaErrorResponse(QString)", "slotMediaScanCoordinatorComplete()",
                                    "slotMediaScanThreadFinished()", "slotCompleteMediaScanCleanup()",
                                    "scanLocalMedia(QVariantMap)", "localMediaScanBatchProcessed(uint)",
                                    "abortCurrentLocalMediaScan()"}));
    // Signatures carry no parameter names, so those of the first signal, which stands at the
    // offset itself, are compared separately.
    EXPECT_EQ(meta->method(meta->methodOffset()).parameterNames(), (QList<QByteArray>{"resultArray", "finish", "ID"}));
}

TEST_F(MediaScanHandlerTest, ScansTheSourcesInOrderAndARescanSendsOnlyTheReport) {
    const QString first = folder("First", 3);
    const QString second = folder("Second", 2);
    Api::MediaScanHandler handler;
    Page page(handler);
    LibraryTest::RecordCatcher log;
    // Names the second folder first, so the result cannot come from the order in which the folders
    // were made or from sorting their names. Giving a nameSpace is what keeps noMediaScanNamespace
    // out of the log below.
    const QVariantMap request{{"nameSpace", "handler"}, {"batchSizes", QVariantList{2}}, {"source", QStringList{second, first}}};
    ASSERT_TRUE(handler.scanLocalMedia(request));
    EXPECT_FALSE(handler.scanLocalMedia(request)) << "one scan at a time";
    EXPECT_EQ(log.events("ignoreMediaScanSinceAlreadyRunning").size(), 1u);
    ASSERT_TRUE(page.waitForCompletion());
    // Sources in request order; each folder in the order the file system lists it.
    QStringList names = page.fileNames();
    ASSERT_EQ(names.size(), 5);
    // Splitting before sorting keeps the order of the sources under test: a track of First among
    // the leading two would still fail, while the order inside a folder is left open.
    QStringList fromSecond = names.mid(0, 2), fromFirst = names.mid(2);
    fromSecond.sort();
    fromFirst.sort();
    EXPECT_EQ(fromSecond, QStringList({"Second 0.mp3", "Second 1.mp3"}));
    EXPECT_EQ(fromFirst, QStringList({"First 0.mp3", "First 1.mp3", "First 2.mp3"}));
    // Five tracks at two a batch: ids 0 and 1 carry two each, and id 2 carries the last one
    // together with the report, which is why that batch alone has finish set.
    EXPECT_EQ(page.ids, (QList<uint>{0, 1, 2}));
    EXPECT_EQ(page.finished, (QList<bool>{false, false, true}));
    EXPECT_EQ(page.records().last().toMap().value("objectType"), "report");
    EXPECT_EQ(page.records().last().toMap().value("uniqueSongCount"), 5);
    // waitForCompletion() also accepts more than one completion, so the exact number is checked
    // here.
    EXPECT_EQ(page.completions, 1);
    EXPECT_EQ(log.events("CompleteScanTotalTime").size(), 1u);
    EXPECT_EQ(field(log, "localMediaScanItemsProcessed", "count"), 5);
    EXPECT_EQ(log.events("noMediaScanNamespace").size(), 0u);

    // The acknowledged batches were recorded: nothing is new the second time, ids start again at 0.
    Page again(handler);
    ASSERT_TRUE(handler.scanLocalMedia(request));
    ASSERT_TRUE(again.waitForCompletion());
    // The first page is still connected and gets this batch too, so the counts are taken from the
    // new page.
    ASSERT_EQ(again.batches.size(), 1);
    EXPECT_EQ(again.ids, QList<uint>{0});
    EXPECT_EQ(again.records().size(), 1);
    EXPECT_EQ(again.records()[0].toMap().value("objectType"), "report");

    // A full scan forgets what was recorded.
    Page full(handler);
    // Keeps the same nameSpace and sources and changes nothing but the flag, so the five tracks
    // coming back are due to performFullScan alone.
    QVariantMap fullRequest = request;
    fullRequest["performFullScan"] = true;
    ASSERT_TRUE(handler.scanLocalMedia(fullRequest));
    ASSERT_TRUE(full.waitForCompletion());
    EXPECT_EQ(full.fileNames().size(), 5);
    // The catcher has been listening since before the first scan, so a count of one also shows
    // that the two earlier scans were not full ones.
    EXPECT_EQ(log.events("performingFullLocalMediaScan").size(), 1u);
}

TEST_F(MediaScanHandlerTest, ReadsTheSourceAsOneTextOrAListAndTakesOnlyExactNamesForLibraries) {
    const QString one = folder("One", 1);
    // The last two cases differ from the library names used elsewhere in this file, "iTunes" and
    // "Windows Media Player", in letter case alone. Each is then taken for a folder, is not found
    // and is counted as blank; with "itunes" the folder listed after it still delivers its track.
    struct Case {
        const char* name;
        QVariant source;
        int tracks;
        int blankSources;  // folder sources that do not exist
    } const cases[] = {
        {"one text", one, 1, 0},
        {"no source", QVariant(), 0, 0},
        {"iTunes in lower case is a folder", QStringList{"itunes", one}, 1, 1},
        {"the player in other words is a folder", QStringList{"windows media player"}, 0, 1},
    };
    for (const Case& c : cases) {
        Api::MediaScanHandler handler;
        Page page(handler);
        LibraryTest::RecordCatcher log;
        // The folder One is scanned by two of the cases, neither of which gives a nameSpace.
        // Without a full scan the later case could find its track already recorded and send no
        // track.
        QVariantMap request{{"performFullScan", true}};
        // For the case with no source the key is left out of the request altogether instead of
        // being sent with an invalid value.
        if (c.source.isValid()) request["source"] = c.source;
        ASSERT_TRUE(handler.scanLocalMedia(request)) << c.name;
        ASSERT_TRUE(page.waitForCompletion()) << c.name;
        EXPECT_EQ(page.fileNames().size(), c.tracks) << c.name;
        EXPECT_EQ(page.records().last().toMap().value("objectType"), "report") << c.name;
        EXPECT_EQ(log.events("fsMediaScanBlankSourceIgnored").size(), size_t(c.blankSources)) << c.name;
        EXPECT_EQ(log.events("noMediaScanNamespace").size(), 1u) << c.name;
    }
}

TEST_F(MediaScanHandlerTest, ThePlayersScanLeavesTheOtherSourcesFoldersToThem) {
    const QString scanned = folder("Scanned", 1);
    const QString iTunes = folder("iTunes Media", 1);
    const QString elsewhere = folder("Elsewhere", 1);
    Win32::MediaPlayerSetup setup;
    // The player lists all three files, each of which belongs to a different place: a folder that
    // is itself a source, the iTunes folder, and neither. The first two are skipped and counted,
    // so the player contributes just the third.
    for (const QString& path : {scanned + "/Scanned 0.mp3", iTunes + "/iTunes Media 0.mp3", elsewhere + "/Elsewhere 0.mp3"})
        setup.library.items.push_back(Win32::MediaPlayerItem{{{L"SourceURL", path.toStdWString()}, {L"MediaType", L"audio"}}});
    // Has to be in place before the scan starts. Being declared ahead of the handler, it is also
    // still there while the handler is destroyed.
    Win32::ScopedMediaPlayer player(setup);
    Api::MediaScanHandler handler;
    handler.setITunesLibraryFolder(iTunes);
    Page page(handler);
    LibraryTest::RecordCatcher log;
    ASSERT_TRUE(handler.scanLocalMedia({{"source", QStringList{scanned, "iTunes", "Windows Media Player"}}}));
    ASSERT_TRUE(page.waitForCompletion());
    // "Scanned 0.mp3" comes from its own folder scan, ahead of the player's. The iTunes track is
    // missing because that folder holds no library XML, and the player leaves it out even so.
    EXPECT_EQ(page.fileNames(), QStringList({"Scanned 0.mp3", "Elsewhere 0.mp3"}));
    EXPECT_EQ(field(log, "wmpTotalItemsSkippedDueToOtherScan", "count"), 2);
    EXPECT_EQ(log.events("itunesLibraryXMLNotFoundAtScan").size(), 1u);
}

TEST_F(MediaScanHandlerTest, AScannerThatCannotBeMadeCostsOnlyItsSource) {
    const QString after = folder("After", 1);
    Api::MediaScanHandler handler;  // no media player on this machine
    Page page(handler);
    LibraryTest::RecordCatcher log;
    // The failing source stands first, so the track of the second one shows that the scan went on
    // after the failure.
    ASSERT_TRUE(handler.scanLocalMedia({{"source", QStringList{"Windows Media Player", after}}}));
    ASSERT_TRUE(page.waitForCompletion());
    EXPECT_EQ(page.fileNames(), QStringList{"After 0.mp3"});
    const auto failed = log.events("wmpMediaScannerCreateException");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].level(), Logging::Error);
    EXPECT_TRUE(page.errors.isEmpty()) << "the page is not told";
}

TEST_F(MediaScanHandlerTest, AnITunesLibraryThatCannotBeParsedReachesThePageAsAnError) {
    const QString library = home.path() + "/iTunes";
    ASSERT_TRUE(QDir().mkpath(library));
    QFile file(library + "/iTunes Music Library.xml");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text stops with its elements still open, so a parser meets the end of the document too
    // early.
    file.write("<?xml version=\"1.0\"?>\n<plist><dict><key>Tracks</key>\n");
    file.close();
    Api::MediaScanHandler handler;
    handler.setITunesLibraryFolder(library);
    Page page(handler);
    ASSERT_TRUE(handler.scanLocalMedia({{"source", "iTunes"}}));
    ASSERT_TRUE(page.waitForCompletion());
    ASSERT_EQ(page.errors.size(), 1);
    // Compares the fixed beginning alone; the detail that follows is shown in the failure message
    // but not tied down.
    EXPECT_TRUE(page.errors[0].startsWith("ITunesMediaScan parse error ")) << page.errors[0].toStdString();
    EXPECT_EQ(page.records().size(), 1) << "the report alone";
}

TEST_F(MediaScanHandlerTest, AnAbortWithoutAScanCompletesAtOnceAndAbortScanDoesNothing) {
    Api::MediaScanHandler handler;
    Page page(handler);
    LibraryTest::RecordCatcher log;
    // Called first, while nothing has been logged yet. The single completion counted after the
    // second call also shows that this one sent none.
    handler.abortScan();
    EXPECT_TRUE(log.of("MediaScanHandler").empty());
    handler.abortCurrentLocalMediaScan();
    // No events are processed in between, so the completion has to be emitted inside the call
    // itself.
    EXPECT_EQ(page.completions, 1);
    EXPECT_EQ(log.events("abortScanWebCommandNotRunning").size(), 1u);
}

// The page stops acknowledging at four outstanding batches, which holds the scan thread, and aborts.
TEST_F(MediaScanHandlerTest, AnAbortEndsAScanThatWaitsForAcknowledgements) {
    // Eight tracks at one a batch are more than the four that may be outstanding, so the scan
    // cannot reach its end unacknowledged.
    const QString many = folder("Many", 8);
    const QString next = folder("Next", 1);
    for (bool fromThePage : {true, false}) {
        SCOPED_TRACE(fromThePage ? "abortCurrentLocalMediaScan" : "abortScan");
        Api::MediaScanHandler handler;
        Page page(handler, false);
        LibraryTest::RecordCatcher log;
        ASSERT_TRUE(handler.scanLocalMedia(
            {{"performFullScan", true}, {"batchSizes", QVariantList{1}}, {"source", QStringList{many, next}}}));
        ASSERT_TRUE(LibraryTest::processEventsUntil([&] { return page.batches.size() == 4; }));
        // The scan thread logs before it waits; nothing wakes this thread then but a tick.
        QTimer tick;
        tick.start(5);
        // Four received batches do not yet mean that the scan thread is waiting. Aborting before
        // this text is logged could catch it still running, which would be a different case from
        // the one tested.
        ASSERT_TRUE(LibraryTest::processEventsUntil(
            [&] { return !log.texts("MediaProcessor").filter("MaxPendingBatches reached Waiting: 4").isEmpty(); }));
        tick.stop();
        if (fromThePage)
            handler.abortCurrentLocalMediaScan();
        else
            handler.abortScan();  // returns once the scan thread has ended
        // Serves both ways of aborting: if the completion has already come, the wait ends at once;
        // otherwise it is delivered while events are processed.
        ASSERT_TRUE(page.waitForCompletion());
        EXPECT_EQ(page.batches.size(), 4) << "nothing after the abort";
        EXPECT_EQ(page.completions, 1);
        EXPECT_FALSE(page.finished.contains(true)) << "no report";
        EXPECT_TRUE(log.events("localMediaScanDuration").empty());
        EXPECT_TRUE(log.texts("FSMediaScanner").filter("FS Scan stats for source: " + next).isEmpty())
            << "the next source is not scanned";
        // Has to be down again after the completion, so that the abort does not carry over into
        // the scan started next.
        EXPECT_FALSE(handler.isAborting());

        // A new scan starts and runs; aborting it after its end returns at once.
        Page later(handler);
        ASSERT_TRUE(handler.scanLocalMedia({{"source", next}}));
        ASSERT_TRUE(later.waitForCompletion());
        // The finishing batch shows that this scan ran to its report. The unacknowledging page
        // still listens, but the new page acknowledges for both.
        EXPECT_TRUE(later.finished.contains(true));
        handler.abortScan();
    }
}

TEST_F(MediaScanHandlerTest, AnAcknowledgementBeforeTheScanBeganIsIgnored) {
    Api::MediaScanHandler handler;
    LibraryTest::RecordCatcher log;
    {
        // The coordinator is built on the test's own thread and not started, so an acknowledgement
        // can reach it before there is any processor to pass it to.
        MediaScanCoordinator coordinator({{"source", QStringList{}}}, &handler);
        handler.localMediaScanBatchProcessed(0);
        EXPECT_EQ(log.events("mediaScanBatchProcessedBeforeScan").size(), 1u);
    }
    // Checked after the block, when the coordinator's destructor has run, so a count logged on the
    // way down would be seen as well.
    EXPECT_TRUE(log.events("numberOfOutstadingMediaScanBatches").empty()) << "no processor, no count";
}

TEST_F(MediaScanHandlerTest, DestroyingTheHandlerDuringAScanEndsTheScanFirst) {
    const QString many = folder("Many", 6);
    // Declared outside the block so that it outlives the handler and catches what is logged during
    // its destruction.
    LibraryTest::RecordCatcher log;
    {
        Api::MediaScanHandler handler;
        Page page(handler, false);
        ASSERT_TRUE(handler.scanLocalMedia({{"batchSizes", QVariantList{1}}, {"source", many}}));
        // With six tracks and four batches outstanding, the scan is certain to be unfinished when
        // the block ends and the handler is destroyed.
        ASSERT_TRUE(LibraryTest::processEventsUntil([&] { return page.batches.size() == 4; }));
    }
    EXPECT_EQ(log.events("numberOfOutstadingMediaScanBatches").size(), 1u);
}

TEST_F(MediaScanHandlerTest, DurationsAcrossMidnightComeFromTheMonotonicClock) {
    const QString one = folder("Midnight", 1);
    // Shared and atomic because both clock functions count on it, the clock is copied into the
    // handler, and the scan reads it on another thread. Each monotonic reading is 1000 times the
    // number of calls so far, so later readings are larger. The two times of day would give 500 -
    // 86,399,500 = -86,399,000 ms.
    auto calls = std::make_shared<std::atomic<int>>(0);
    // The time of day passes midnight after the first reading; the monotonic clock goes on.
    ScanClock clock{[calls] { return ++*calls == 1 ? QTime(23, 59, 59, 500) : QTime(0, 0, 0, 500); },
                    [calls] { return int64_t(1000) * (++*calls); }};
    Api::MediaScanHandler handler(nullptr, clock);
    Page page(handler);
    LibraryTest::RecordCatcher log;
    ASSERT_TRUE(handler.scanLocalMedia({{"source", one}}));
    ASSERT_TRUE(page.waitForCompletion());
    // Exact lengths would depend on how often the clock is read between two marks, so it is enough
    // that they are positive. A missing event gives -1 and fails too.
    EXPECT_GT(field(log, "CompleteScanTotalTime", "msec"), 0);
    EXPECT_GT(field(log, "localMediaScanDuration", "msec"), 0);
}
