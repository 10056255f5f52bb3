/*
 * Checks what the scanner base class logs after a scan, without scanning anything. A test scanner
 * exposes the protected counters and marks; the test sets them, calls logStatistics() and compares
 * the caught records in order, by value and by variant type. Time comes from a scripted queue,
 * with one moment used up per mark, so durations and time-of-day texts can be made to disagree, as
 * they do at midnight. The last test looks at the exception's text and the class's one signal.
 */
#include <gtest/gtest.h>

#include <QMetaMethod>

#include <cstddef>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "LibraryTestSupport.h"
#include "Util/TempHomeAndLogLines.h"
#include "Util/src/Storage.h"
#include "library/MediaScanTimestampDatabase.h"
#include "library/MediaScanner.h"

using namespace Vorlyn;

namespace {

// Moments handed out in order: the time of day a scan sees and its monotonic milliseconds.
struct Moments {
    // Needs an entry for each mark the scanner sets, four for markScan(), because front() on an
    // empty deque is undefined.
    std::deque<std::pair<QTime, int64_t>> left;

    // The functions hold a pointer to this object, so it has to stay in place and outlive the
    // scanner using them; the tests declare it first.
    ScanClock clock() {
        // Each reading of a mark takes the time of day first, then the monotonic count.
        return ScanClock{[this] { return left.front().first; }, [this] {
                             // Only the monotonic reading removes the moment. The time of day
                             // before it leaves the entry in place, so both halves of a mark come
                             // from the same pair.
                             const int64_t ms = left.front().second;
                             left.pop_front();
                             return ms;
                         }};
    }
};

// A scanner whose scan is driven by the test. The processor and parser manager are never touched
// by the base, so the test hands it storage that stands in for them.
class TestScanner : public MediaScanner {
public:
    // The base is constructed before mStandIn is initialised and there are no real objects behind
    // the references, so a base class that begins to call either one cannot be tested this way.
    TestScanner(MediaScanTimestampDatabase& database, ScanClock clock)
        : MediaScanner(*reinterpret_cast<MediaProcessor*>(&mStandIn), *reinterpret_cast<MediaParserManager*>(&mStandIn),
                       database, std::move(clock)) {}

    void scanMediaLibrary() override {}
    // The four marks in the order a scan sets them.
    void markScan() {
        // Tracks are timed between the second and third mark. What lies between the third and the
        // fourth is logged as the playlist time.
        mark(m_overallScanStartTime);
        mark(m_scanTracksStartTime);
        mark(m_scanTracksEndTime);
        mark(m_overallScanEndTime);
    }
    // The text given here is put in front of the event names, which is why the expected ones begin
    // with "fs".
    void logStatistics() override { logCommonScannerStatistics(QStringLiteral("fs")); }

    using MediaScanner::m_filesItemsScanned;
    using MediaScanner::m_itemsScannedOfType;
    using MediaScanner::m_totalAmountOfDataParsed;
    using MediaScanner::m_totalDuplicateFilesSkipped;
    using MediaScanner::m_totalEmptyFilesSkipped;
    using MediaScanner::m_totalFilesParsed;
    using MediaScanner::m_totalNotFoundFilesSkipped;
    using MediaScanner::m_totalNumberOfPlaylistItemsParsed;
    using MediaScanner::m_totalNumberOfPlaylistsItemsIgnored;
    using MediaScanner::m_totalNumberOfPlaylistsParsed;
    using MediaScanner::m_totalUnchangedFilesSkipped;
    using MediaScanner::m_totalUnsupportedFilesSkipped;

private:
    // Aligned for any ordinary type, so the casts in the constructor yield suitably aligned
    // addresses.
    alignas(std::max_align_t) char mStandIn[64] = {};
};

// One expected record: a text, or an event with one or two fields.
struct Record {
    // Either text is filled or event and fields are. The unused part stays empty and is compared
    // as well, so an event that also carried a text would fail.
    QString text;
    QString event;
    QVariantMap fields;
};

Record text(const char* t) { return Record{QString::fromUtf8(t), {}, {}}; }
Record event(const char* name, const char* field, const QVariant& value) {
    return Record{{}, QString::fromLatin1(name), {{QLatin1String(field), value}}};
}

class ScannerStatistics : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Storage::InitStorageLocations());
        // Made here and not with the member, because the storage locations have to be set up
        // first.
        database = std::make_unique<MediaScanTimestampDatabase>(QStringLiteral("statistics"));
    }
    // Closes the database while the home folder and the catcher still exist; left to the members'
    // own destruction, it would go after the catcher.
    void TearDown() override { database.reset(); }

    // The scanner's records, compared one by one with the fields' values and variant types.
    void expectRecords(const std::vector<Record>& expected) {
        // Takes the scanner's records alone, so what the database logs does not shift the
        // positions.
        const auto records = catcher.of(QStringLiteral("MediaScanner"));
        // Stops here on a mismatch, since the loop below indexes both lists by the same number.
        ASSERT_EQ(records.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i + 1);
            EXPECT_EQ(records[i].level(), Logging::Info);
            EXPECT_EQ(records[i].comment(), expected[i].text);
            EXPECT_EQ(records[i].eventName(), expected[i].event);
            QVariantMap fields = records[i].metadata();
            // Every record may carry this field, which the expected ones do not list; left in, it
            // would break the comparison of the whole map.
            fields.remove(QStringLiteral("function"));
            EXPECT_EQ(fields, expected[i].fields);
            // QVariant compares numbers across types, so an int 7 equals an unsigned 7 above. The
            // type is therefore compared on its own.
            for (auto it = expected[i].fields.constBegin(); it != expected[i].fields.constEnd(); ++it)
                EXPECT_EQ(fields.value(it.key()).userType(), it.value().userType()) << it.key().toStdString();
        }
    }

    Fixture::TempHome home;
    std::unique_ptr<MediaScanTimestampDatabase> database;
    LibraryTest::RecordCatcher catcher;
};

// These keep the exact integer type in the variant, which the type check in expectRecords() relies
// on.
QVariant u32(uint32_t value) { return QVariant::fromValue(value); }
QVariant i32(int32_t value) { return QVariant::fromValue(value); }

TEST_F(ScannerStatistics, EveryCounterIsLoggedInOrderWithItsFieldType) {
    Moments moments;
    // In monotonic milliseconds the scan takes 53'995 - 50'000 = 3995, the tracks 53'245 - 50'000
    // = 3245 and the playlists 53'995 - 53'245 = 750.
    moments.left = {{QTime(10, 0, 0, 5), 50'000}, {QTime(10, 0, 0, 5), 50'000}, {QTime(10, 0, 3, 250), 53'245},
                    {QTime(10, 0, 4, 0), 53'995}};
    TestScanner scanner(*database, moments.clock());
    scanner.markScan();
    scanner.m_filesItemsScanned = 12;
    scanner.m_totalFilesParsed = 7;
    scanner.m_totalDuplicateFilesSkipped = 1;
    scanner.m_totalUnchangedFilesSkipped = 2;
    scanner.m_totalUnsupportedFilesSkipped = 3;
    scanner.m_totalEmptyFilesSkipped = 4;
    scanner.m_totalNotFoundFilesSkipped = 5;
    // More than 32 bits can hold, so a byte count narrowed on its way to the log would come out
    // wrong.
    scanner.m_totalAmountOfDataParsed = 6'000'000'000ull;
    scanner.m_totalNumberOfPlaylistsParsed = 2;
    // Chosen so that the parsed average has a remainder: 7 / 2 is logged as 3, cut off and not
    // rounded. With the ignored item added, 8 / 2 gives 4.
    scanner.m_totalNumberOfPlaylistItemsParsed = 7;
    scanner.m_totalNumberOfPlaylistsItemsIgnored = 1;
    // The suffix as the file name spells it: two records, the upper-case one first.
    scanner.m_itemsScannedOfType = {{"mp3", 5}, {"MP3", 2}, {"flac", 1}};
    scanner.logStatistics();

    expectRecords({
        text("Overall Scan Start Time:\t10:00:00.005"),
        text("Overall Scan End Time:\t10:00:04.000"),
        event("fsScanTotalTime", "msec", i32(3995)),
        text("Scan Tracks Start Time:\t10:00:00.005"),
        text("Scan Tracks End Time:\t10:00:03.250"),
        event("fsTrackScanTotalTime", "msec", i32(3245)),
        event("fsPlaylistScanTotalTime", "msec", i32(750)),
        event("fsFilesItemsScanned", "count", u32(12)),
        event("fsTotalFilesParsed", "count", u32(7)),
        event("fsTotalDuplicateFilesSkipped", "count", u32(1)),
        event("fsTotalUnchangedFilesSkipped", "count", u32(2)),
        event("fsTotalUnsupportedFilesSkipped", "count", u32(3)),
        event("fsTotalEmptyFilesSkipped", "count", u32(4)),
        event("fsTotalNotFoundFilesSkipped", "count", u32(5)),
        event("fsTotalAmountOfDataParsed", "bytes", QVariant::fromValue<quint64>(6'000'000'000ull)),
        event("fsTotalNumberOfPlaylistsParsed", "count", u32(2)),
        event("fsTotalNumberOfPlaylistItemsParsed", "count", u32(7)),
        event("fsTotalNumberOfPlaylistsItemsIgnored", "count", u32(1)),
        // Playlists of 3 and 4 resolved members and 1 unresolved in all: (7 + 1) / 2 and 7 / 2.
        event("fsAverageOriginalPlaylistSize", "count", i32(4)),
        event("fsAverageParsedPlaylistSize", "count", i32(3)),
        Record{{}, "fsTotalItemsScannedOfType", {{"count", u32(2)}, {"ext", "MP3"}}},
        Record{{}, "fsTotalItemsScannedOfType", {{"count", u32(1)}, {"ext", "flac"}}},
        Record{{}, "fsTotalItemsScannedOfType", {{"count", u32(5)}, {"ext", "mp3"}}},
    });
}

TEST_F(ScannerStatistics, AnAbortedScanLogsEmptyTimesAndZeros) {
    // No mark is set, so the system clock is not read and the marks keep their initial state,
    // which prints as nothing after the tab.
    TestScanner scanner(*database, ScanClock::system());
    scanner.logStatistics();
    std::vector<Record> expected = {
        text("Overall Scan Start Time:\t"), text("Overall Scan End Time:\t"), event("fsScanTotalTime", "msec", i32(0)),
        text("Scan Tracks Start Time:\t"),  text("Scan Tracks End Time:\t"),  event("fsTrackScanTotalTime", "msec", i32(0)),
        event("fsPlaylistScanTotalTime", "msec", i32(0)),
    };
    for (const char* counter : {"fsFilesItemsScanned", "fsTotalFilesParsed", "fsTotalDuplicateFilesSkipped",
                                "fsTotalUnchangedFilesSkipped", "fsTotalUnsupportedFilesSkipped", "fsTotalEmptyFilesSkipped",
                                "fsTotalNotFoundFilesSkipped"})
        expected.push_back(event(counter, "count", u32(0)));
    // Stands between two runs of counters because the order of the records is compared, and has
    // its own 64-bit type.
    expected.push_back(event("fsTotalAmountOfDataParsed", "bytes", QVariant::fromValue<quint64>(0)));
    for (const char* counter :
         {"fsTotalNumberOfPlaylistsParsed", "fsTotalNumberOfPlaylistItemsParsed", "fsTotalNumberOfPlaylistsItemsIgnored"})
        expected.push_back(event(counter, "count", u32(0)));
    // With no playlists parsed there is nothing to divide by, and both averages are logged as 0.
    // The list ends here because the map of types is empty and adds no records.
    expected.push_back(event("fsAverageOriginalPlaylistSize", "count", i32(0)));
    expected.push_back(event("fsAverageParsedPlaylistSize", "count", i32(0)));
    expectRecords(expected);
}

// The durations come from the monotonic clock: a scan across midnight logs its true length while
// the texts keep the time of day.
TEST_F(ScannerStatistics, AScanAcrossMidnightLogsItsTrueDurations) {
    Moments moments;
    // The monotonic count gives 1'700 - 1'000 = 700 for both the whole scan and the tracks. The
    // times of day would give 200 - 86,399,500 = -86,399,300.
    moments.left = {{QTime(23, 59, 59, 500), 1'000}, {QTime(23, 59, 59, 500), 1'000}, {QTime(0, 0, 0, 200), 1'700},
                    {QTime(0, 0, 0, 200), 1'700}};
    TestScanner scanner(*database, moments.clock());
    // The last two moments are equal: a playlist pass that takes no time.
    scanner.markScan();
    scanner.logStatistics();
    const auto records = catcher.of(QStringLiteral("MediaScanner"));
    // The seven records read below are the two texts and the duration of the scan, the same three
    // for the tracks, and the playlist time; the counters after them are not looked at.
    ASSERT_GE(records.size(), 7u);
    EXPECT_EQ(records[0].comment(), QStringLiteral("Overall Scan Start Time:\t23:59:59.500"));
    EXPECT_EQ(records[1].comment(), QStringLiteral("Overall Scan End Time:\t00:00:00.200"));
    EXPECT_EQ(records[2].metadata().value("msec"), i32(700));
    EXPECT_EQ(records[5].metadata().value("msec"), i32(700));
    EXPECT_EQ(records[6].metadata().value("msec"), i32(0));
}

TEST(MediaScanner, ItsExceptionAndItsOneSignalAreWhatTheCoordinatorConnects) {
    EXPECT_STREQ(MediaScanner::CreateException().what(), "Exception occurred creating media scanner");
    const QMetaObject& meta = MediaScanner::staticMetaObject;
    // Counts what the class declares itself, without QObject's methods, so a further signal, slot
    // or invokable method would make it 2. The static meta object needs no scanner to be built.
    EXPECT_EQ(meta.methodCount() - meta.methodOffset(), 1);
    const int index = meta.indexOfSignal("signalSendMediaScannerErrorResponse(QString)");
    ASSERT_GE(index, 0);
    EXPECT_EQ(meta.method(index).parameterNames(), QList<QByteArray>{"message"});
}

}  // namespace
