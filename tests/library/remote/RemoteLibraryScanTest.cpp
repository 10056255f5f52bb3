// Remote library scans of the stand-in's listings: batches, acknowledgements, the last batch and
// the end of each scan; failures that come alone; aborts; a scan destroyed while it runs.
// The downloads run on TID_FILE of this process's engine; the scan lives on the test's thread.
#include <gtest/gtest.h>

#include <QMetaObject>

#include <memory>

#include "LibraryTestSupport.h"
#include "ScanPage.h"
#include "library/RemoteLibraryScan.h"
#include "net/ServiceFixture.h"

using namespace Vorlyn;
using RemoteScanTest::listingUrl;
using RemoteScanTest::ScanPage;

namespace {

// A scan and the page it reports to; the page acknowledges from inside the batch's signal.
struct Scan {
    // The lambda looks up the scan at the time of each call, so the page must not acknowledge once
    // the scan has been reset.
    Scan() : page([this](uint id) { scan->slotOnBatchProcessed(id); }) {
        // Connected without a receiver object, so the page is called directly during the emission.
        // The scan thus gets slotOnBatchProcessed for a batch while it is still sending that
        // batch, and has to cope with this.
        QObject::connect(scan.get(), &RemoteLibraryScan::signalScanBatchResult,
                         [this](const QVariantList& tracks, bool last, uint id) { page.onBatch(tracks, last, id); });
        QObject::connect(scan.get(), &RemoteLibraryScan::signalScanFailure,
                         [this](const QString& message) { page.onFailure(message); });
        QObject::connect(scan.get(), &RemoteLibraryScan::signalScanComplete, [this] { page.onComplete(); });
    }
    std::unique_ptr<RemoteLibraryScan> scan = std::make_unique<RemoteLibraryScan>(TID_FILE);
    ScanPage page;
};

// The track ids of the batches, in order.
QStringList trackIds(const ScanPage& page) {
    // A track without a trackId adds an empty text instead of being skipped, so it shows up as a
    // difference when compared with idsUpTo().
    QStringList ids;
    for (const RemoteScanTest::Batch& batch : page.batches)
        for (const QVariant& track : batch.tracks)
            ids << track.toMap().value("trackId").toString();
    return ids;
}

// The ids the listing's rows carry, counted from 1 and padded to five digits: idsUpTo(3) gives
// t00001, t00002 and t00003. For 0 rows the list is empty, which fits a listing that has a header
// alone.
QStringList idsUpTo(int rows) {
    QStringList ids;
    for (int row = 1; row <= rows; ++row)
        ids << QString::asprintf("t%05d", row);
    return ids;
}

}  // namespace

TEST(RemoteLibraryScan, DeliversTheListingInAcknowledgedBatchesAndEndsOnce) {
    // A listing without tracks still sends one empty batch marked as last, so the page sees a last
    // batch in each of these cases. With 35 rows in batches of 10 the sizes are 10, 10, 10 and 5.
    // The 7-byte chunks make fields and line ends fall across reads. An open quote in row 3 of 4
    // swallows row 4 as well, which leaves t00001 and t00002 and one warning.
    const struct {
        const char* name;
        const char* answer;
        unsigned batchSize;
        int rows;  // the tracks delivered
        QStringList events;
        size_t incomplete;  // warnings of a last record cut short
    } cases[] = {
        {"250 by 100", "csv:rows-250", 100, 250, {"batch 1 100", "batch 2 100", "batch 3 50 last", "complete"}, 0},
        {"a header alone", "csv:rows-0", 100, 0, {"batch 1 0 last", "complete"}, 0},
        {"CR LF", "csv:rows-5,crlf", 100, 5, {"batch 1 5 last", "complete"}, 0},
        {"CR LF without a final line end", "csv:rows-5,crlf,nofinal", 100, 5, {"batch 1 5 last", "complete"}, 0},
        {"in 7-byte chunks", "csv:rows-35,crlf,block-7", 10, 35,
         {"batch 1 10", "batch 2 10", "batch 3 10", "batch 4 5 last", "complete"}, 0},
        {"over several read blocks", "csv:rows-1234,block-3000,slow-5", 500, 1234,
         {"batch 1 500", "batch 2 500", "batch 3 234 last", "complete"}, 0},
        {"a last line that is too short is dropped", "csv:rows-3,long-5000", 100, 3, {"batch 1 3 last", "complete"}, 1},
        {"a quote that never closes drops the rest", "csv:rows-4,openquote-3", 100, 2, {"batch 1 2 last", "complete"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryTest::RecordCatcher log;
        Scan s;
        ASSERT_TRUE(s.scan->start(listingUrl(QString("scan-") + c.name, {c.answer}), c.batchSize));
        ASSERT_TRUE(s.page.waitForEnd()) << s.page.events.join("; ").toStdString();
        EXPECT_EQ(s.page.events, c.events);
        // Comparing the ids in order finds a track that was lost, doubled or swapped, which the
        // batch sizes alone would not show.
        EXPECT_EQ(trackIds(s.page), idsUpTo(c.rows));
        // Counted before the second scan below starts, because that one completes as well and
        // would add its own record.
        EXPECT_EQ(log.events("RemoteLibraryScanComplete").size(), 1u);
        EXPECT_EQ(log.events("RemoteLibraryScanLastRecordIncomplete").size(), c.incomplete);
        // Nothing follows the end, not even from the worker's last reports.
        const QStringList ended = s.page.events;
        // The same object must accept a new scan right after the end. A late report of the first
        // scan would land among the new events and break the comparison.
        ASSERT_TRUE(s.scan->start(listingUrl(QString("scan-next-") + c.name, {"csv:rows-1"}), 10));
        // The first scan's completion is still the last event, so waitForEnd() would not wait.
        // After 250 rows by 100 there are 4 events, so the wait is for 6, and mid(4) holds the new
        // ones.
        ASSERT_TRUE(LibraryTest::processEventsUntil([&] { return s.page.events.size() == ended.size() + 2; }));
        EXPECT_EQ(s.page.events.mid(ended.size()), QStringList({"batch 1 1 last", "complete"}));
    }
}

TEST(RemoteLibraryScan, ATrackMapHoldsTheHeadersColumnsWithTheFieldTexts) {
    Scan s;
    // Row 2 has a comma and doubled quotes in its title and a CR LF inside its artist, while the
    // records themselves end in CR LF too. Splitting the text at line ends before looking at the
    // quotes would tear this record apart.
    ASSERT_TRUE(s.scan->start(listingUrl("scan-quoted", {"csv:rows-2,quote-2,crlf"}), 100));
    ASSERT_TRUE(s.page.waitForEnd());
    ASSERT_EQ(s.page.batches.size(), 1u);
    ASSERT_EQ(s.page.batches[0].tracks.size(), 2);
    // Numbers stay the texts of the listing, as with "182" for the duration. The maps are compared
    // whole, so an additional column would fail as well.
    const QVariantMap expected = {{"trackId", "t00002"}, {"title", "Song 2, \"live\""}, {"artist", "Artist\r\n3"},
                                  {"album", "Album 3"},  {"trackNumber", "3"},             {"duration", "182"}};
    EXPECT_EQ(s.page.batches[0].tracks[1].toMap(), expected);
}

TEST(RemoteLibraryScan, AFailureReachesThePageAloneAfterTheBatchesAlreadySent) {
    const struct {
        const char* name;
        const char* answer;
        QString failure;
        // True allows batches before the failure without demanding any; false demands that there
        // are none.
        bool batchesBefore;
    } cases[] = {
        {"not found", "404:gone", "ERR_FAILED", false},
        {"an extra field", "csv:rows-3,extra-2", "ERR_CSV_PARSE_FAILED", false},
        {"an extra field late in the listing", "csv:rows-600,extra-590", "ERR_CSV_PARSE_FAILED", true},
        {"a line without end beyond the limit", "csv:rows-3,long-1100000", "ERR_CSV_PARSE_FAILED", false},
        {"the connection cut mid-track", "csv:rows-600,cut-590", "ERR_CONNECTION_CLOSED", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scan s;
        ASSERT_TRUE(s.scan->start(listingUrl(QString("fail-") + c.name, {c.answer}), 100));
        ASSERT_TRUE(s.page.waitForEnd()) << s.page.events.join("; ").toStdString();
        EXPECT_EQ(s.page.events.last(), "failure " + c.failure);
        EXPECT_EQ(s.page.events.count("failure " + c.failure), 1);
        // Tracks that do not fill a batch are dropped on a failure. With the extra field in row
        // 590, the 589 rows before it can give at most five batches of 100, and the other 89
        // tracks never reach the page. With the bad field in row 2 not even one batch fills.
        for (const RemoteScanTest::Batch& batch : s.page.batches) {
            EXPECT_FALSE(batch.last) << "batch " << batch.id;
            EXPECT_EQ(batch.tracks.size(), 100) << "only whole batches of what came before";
        }
        if (!c.batchesBefore) {
            EXPECT_TRUE(s.page.batches.empty());
        }
        // A late report of the worker would show here.
        QCoreApplication::processEvents();
        EXPECT_EQ(s.page.events.last(), "failure " + c.failure);
    }
}

TEST(RemoteLibraryScan, AnAbortEndsARunningScanWithCanceledAloneAndANewScanRuns) {
    LibraryTest::RecordCatcher log;
    Scan s;
    ASSERT_TRUE(s.scan->start(listingUrl("abort-slow", {"csv:rows-20000,block-2000,slow-20"}), 100));
    // Leaves batch 1 unacknowledged, so the scan is held there, still running, when the second
    // start and the aborts come.
    s.page.acknowledging = false;
    ASSERT_TRUE(s.page.waitForBatches(1));
    EXPECT_FALSE(s.scan->start(listingUrl("abort-second", {"csv:rows-1"}), 100)) << "one scan at a time";
    // Both aborts and the acknowledgement arrive before the event loop runs again. The second
    // abort must only log an error, and the late acknowledgement of batch 1 must not bring out
    // batch 2.
    s.scan->slotOnAbortScan();
    s.scan->slotOnAbortScan();
    s.scan->slotOnBatchProcessed(1);
    ASSERT_TRUE(s.page.waitForEnd());
    EXPECT_EQ(s.page.events, QStringList({"batch 1 100", "failure CANCELED"}));
    EXPECT_EQ(log.events("RemoteLibraryScanAbort").size(), 1u);
    const auto again = log.events("RemoteLibraryScanAlreadyAborting");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].level(), Logging::Error);
    EXPECT_EQ(NetTest::standinHits("abort-second"), 0);

    s.page.acknowledging = true;
    ASSERT_TRUE(s.scan->start(listingUrl("abort-then", {"csv:rows-150"}), 100));
    // Two events remain from the aborted scan and the new one adds three: 150 rows give batches of
    // 100 and 50, then the completion.
    ASSERT_TRUE(LibraryTest::processEventsUntil([&] { return s.page.events.size() == 5; }));
    EXPECT_EQ(s.page.events.mid(2), QStringList({"batch 1 100", "batch 2 50 last", "complete"}));
}

TEST(RemoteLibraryScan, WithoutAScanAnAbortCompletesAndAnAcknowledgementIsOnlyLogged) {
    LibraryTest::RecordCatcher log;
    Scan s;
    s.scan->slotOnAbortScan();
    s.scan->slotOnBatchProcessed(7);
    // No event loop has run since the two calls, so the completion comes from within
    // slotOnAbortScan itself.
    EXPECT_EQ(s.page.events, QStringList({"complete"}));
    EXPECT_TRUE(log.texts("RemoteLibraryScan").contains("Scan asked to be aborted, but was not running."));
    EXPECT_TRUE(log.texts("RemoteLibraryScan").contains("Batch processed received, but scan is not running 7"));
}

TEST(RemoteLibraryScan, ABatchSizeOfZeroIsTakenAsOneHundred) {
    LibraryTest::RecordCatcher log;
    Scan s;
    // The start is accepted in spite of the zero, and 120 rows come as 100 and 20. The replacement
    // is logged once for the scan, not for each batch.
    ASSERT_TRUE(s.scan->start(listingUrl("zero-batch", {"csv:rows-120"}), 0));
    ASSERT_TRUE(s.page.waitForEnd());
    EXPECT_EQ(s.page.events, QStringList({"batch 1 100", "batch 2 20 last", "complete"}));
    ASSERT_EQ(log.events("RemoteLibraryScanInvalidBatchSize").size(), 1u);
    EXPECT_EQ(log.events("RemoteLibraryScanInvalidBatchSize")[0].comment(), "Using default size of 100");
}

TEST(RemoteLibraryScan, ADestroyedScanStopsItsWorkerAndItsRequestReachesNothing) {
    // Declared outside the block so that it outlives the scan and catches what the request logs
    // after the scan is gone.
    LibraryTest::RecordCatcher log;
    {
        Scan s;
        s.page.acknowledging = false;
        ASSERT_TRUE(s.scan->start(listingUrl("destroyed", {"csv:rows-20000,block-2000,slow-20"}), 100));
        ASSERT_TRUE(s.page.waitForBatches(1));
        // Deletes the scan while its download is still under way and batch 1 is unacknowledged;
        // the destructor has to end the worker without help from the page.
        s.scan.reset();
    }
    // The request ends after its coordinator; whatever reaches the client then finds nothing to call.
    ASSERT_TRUE(Fixture::pollUntil([&log] {
        return !log.events("RequestCompleteWithNoObserver").empty() ||
               !log.events("RemoteLibraryScanCoordRequestCanceled").empty();
    }));
}
