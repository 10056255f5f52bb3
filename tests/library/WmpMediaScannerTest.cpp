// The media player's library scanner over the Windows layer's player: each attribute row, each
// failing call, the folders other sources cover, the files it skips, and the playlists (the 5000
// cap, "Auto", "__WMP_PLAYLIST_", members by fingerprint).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <memory>

#include "LibraryTestSupport.h"
#include "Util/TempHomeAndLogLines.h"
#include "Util/src/FileSystemUtility.h"
#include "Util/src/Storage.h"
#include "library/MediaParserManager.h"
#include "library/MediaProcessor.h"
#include "library/MediaScanTimestampDatabase.h"
#include "library/WmpMediaScanner.h"
#include "platform/win32/system/FactSources.h"
#include "platform/win32/com/MediaPlayer.h"

using namespace Vorlyn;
using Win32::MediaPlayerCall;
using Win32::MediaPlayerItem;
using Win32::MediaPlayerSetup;

namespace {

// The failure code the tests inject into the player and expect to find unchanged in the logged
// metadata.
constexpr HRESULT kFault = static_cast<HRESULT>(0x80070005);

// The two attributes are set last, so they win over entries of the same name in `more`. Other
// attributes exist only if the caller passes them.
MediaPlayerItem item(const QString& path, std::map<std::wstring, std::wstring> more = {}) {
    more[L"SourceURL"] = path.toStdWString();
    more[L"MediaType"] = L"audio";
    return MediaPlayerItem{more};
}

// Builds a temporary music folder, describes a player's library that points into it and runs one
// real scan per scan() call. The timestamp database and the abort counter belong to the fixture
// and not to the scan, so what one scan records affects the next one in the same test.
class WmpMediaScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Storage::InitStorageLocations());
        music = home.path() + "/Music";
    }
    // `relative` may include folders: "Covered/a.mp3" goes to the folder Covered under the music
    // folder as a.mp3. The returned path is what the tests put into the player's library and look
    // up in the records.
    QString copy(const QString& fixture, const QString& relative) {
        const QFileInfo target(music + "/" + relative);
        return LibraryTest::copyFixture(fixture, target.absolutePath(), target.fileName());
    }

    // Scans the player's library of `setup` with `request`; the records the page received (the
    // report left out). `created` tells whether the scanner could be made.
    QVariantList scan(const MediaPlayerSetup& setup, const QVariantMap& request = {}, const QStringList& covered = {},
                      bool* created = nullptr) {
        // Made first and so destroyed last, which keeps the player available for as long as the
        // scanner exists.
        Win32::ScopedMediaPlayer player(setup);
        MediaProcessor processor(request, &database, &aborts);
        MediaParserManager parsers;
        QVariantList records;
        try {
            // The constructor throws when the player or the COM apartment is not to be had. The
            // records then stay empty, and `created` is what tells this case from a scan that
            // found nothing.
            WmpMediaScanner scanner(processor, parsers, database, covered);
            records = LibraryTest::acknowledgedScan(processor, scanner);
            if (created) *created = true;
        } catch (const MediaScanner::CreateException&) {
            if (created) *created = false;
        }
        // The scanner's scope has ended here, also when its constructor threw. A successful
        // CoInitializeEx has to be balanced by one CoUninitialize, and a failed one by none.
        EXPECT_EQ(Win32::comApartmentDepth(), 0) << "the scanner leaves the thread's apartment as it found it";
        return records;
    }
    // Gives an empty map when no record has the path, so a lookup of a lost track shows up as
    // missing values in the checks that follow.
    static QVariantMap byPath(const QVariantList& records, const QString& path) {
        for (const QVariant& record : records)
            if (record.toMap().value("path") == path) return record.toMap();
        return {};
    }
    static QVariantList playlists(const QVariantList& records) {
        QVariantList out;
        for (const QVariant& record : records)
            if (record.toMap().value("objectType") == "playlist") out.append(record);
        return out;
    }
    static qint64 count(const LibraryTest::RecordCatcher& log, const char* name) { return LibraryTest::eventCount(log, name); }

    // Declared before the database so that the temporary home is in place when the database is
    // constructed and outlives it on the way out.
    Fixture::TempHome home;
    LibraryTest::EngineThreads engine;
    MediaScanTimestampDatabase database{"wmp-test"};
    std::atomic<int> aborts{0};
    QString music;
};

}  // namespace

TEST_F(WmpMediaScannerTest, ReadsEachAttributeRowIntoTheTrackRecord) {
    const QString full = copy("v23.mp3", "Full.mp3");
    const QString sparse = copy("v24.mp3", "Sparse.mp3");
    const QString odd = copy("short.mp3", "Odd.mp3");
    MediaPlayerSetup setup;
    // Full fills every attribute row, Sparse leaves most of them out and Odd holds values that
    // cannot be converted. Three different fixtures are used because a track that repeats
    // another's content would be skipped as a duplicate.
    setup.library.items = {
        item(full, {{L"WM/AlbumArtist", L"The Quenby Assembly"}, {L"Author", L"Orla Quenby"},
                    {L"WM/AlbumTitle", L"Saltglass Rooms"}, {L"Title", L"Harbour of Wires"},
                    {L"AcquisitionTime", L"1/1/1970 12:01:00 AM"}, {L"FileType", L"mp3"}, {L"WM/Genre", L"Ambient"},
                    {L"UserLastPlayedTime", L"3/8/2015 10:30:00 PM"}, {L"FileSize", L"4096"},
                    {L"WM/TrackNumber", L"3"}, {L"Duration", L"215.5"}, {L"PlayCount", L"7"}}),
        item(sparse, {{L"AcquisitionTime", L"2015-01-02"}, {L"UserLastPlayedTime", L"12/31/1969 11:59:59 PM"}}),
        item(odd, {{L"PlayCount", L"abc"}, {L"AcquisitionTime", L"1/1/2107 12:00:00 AM"}}),
    };
    LibraryTest::RecordCatcher log;
    const QVariantList records = scan(setup);
    ASSERT_EQ(records.size(), 3);

    const QVariantMap first = byPath(records, full);
    // The values show the conversions. One minute past midnight on 1/1/1970 becomes 60 seconds,
    // and 3/8/2015 10:30 PM becomes 1425853800, which is that clock time taken as UTC. A duration
    // of 215.5 seconds becomes 215500 milliseconds. Only the keys listed here are compared, so
    // further keys in the record do no harm.
    const QVariantMap expected{
        {"path", full},          {"songPlistId", full},        {"albumArtist", "The Quenby Assembly"},
        {"artist", "Orla Quenby"}, {"album", "Saltglass Rooms"}, {"title", "Harbour of Wires"},
        {"dateAdded", 60u},      {"format", "mp3"},            {"genre", "Ambient"},
        {"lastPlayDate", 1425853800u}, {"size", 4096.0},       {"trackNumber", 3.0},
        {"duration", 215500.0},  {"playCount", 7.0},           {"isDRM", false},
        {"extension", "mp3"},    {"objectType", "AUDIO"},      {"source", "Windows Media Player"},
        {"md5", FileSystemUtility::GetFileHash(full)},
        {"lastScanTime", QFileInfo(full).lastModified().toMSecsSinceEpoch()},
    };
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(first.value(it.key()), it.value()) << it.key().toStdString();
    // The player's attributes above give no disk number, so this value can only come from the
    // file.
    EXPECT_EQ(first.value("diskNumber"), 2) << "re-read from the file's tags";
    EXPECT_FALSE(first.contains("albumArt"));
    EXPECT_TRUE(first.contains("sortTitle"));

    const QVariantMap second = byPath(records, sparse);
    EXPECT_FALSE(second.contains("dateAdded")) << "another date form";
    // One second before 1970 gives the largest unsigned 32-bit value. The year 2107 in the third
    // record gives the same number, where merely dropping the upper bits would have left a small
    // one, so this value marks a date out of range on either side.
    EXPECT_EQ(second.value("lastPlayDate"), 4294967295u) << "before 1970";
    EXPECT_EQ(second.value("duration"), 0) << "an empty value";
    EXPECT_EQ(second.value("title"), "") << "not read: only the sort keys' empty name";

    const QVariantMap third = byPath(records, odd);
    EXPECT_EQ(third.value("playCount"), 0);
    EXPECT_EQ(third.value("dateAdded"), 4294967295u) << "beyond 32 bits";
    const auto parseErrors = log.events("wmpTrackParseError");
    // Only "abc" is reported. The empty Duration of the sparse track also became 0, but an empty
    // value is not logged as a parse error.
    ASSERT_EQ(parseErrors.size(), 1u);
    EXPECT_EQ(parseErrors[0].metadata().value("numString"), "abc");
    EXPECT_EQ(count(log, "wmpTotalFilesParsed"), 3);
}

// The player's track number reads as the tag parsers read one: "3/12" is 3, and a negative one or
// one that is no number is none (0), never negative.
TEST_F(WmpMediaScannerTest, ANegativeOrNonNumericTrackNumberIsNone) {
    const struct {
        const char* fixture;
        const wchar_t* text;
        double trackNumber;
    } cases[] = {{"v23.mp3", L"-3", 0}, {"v24.mp3", L"abc", 0}, {"short.mp3", L"3/12", 3}};
    MediaPlayerSetup setup;
    for (const auto& c : cases)
        setup.library.items.push_back(item(copy(c.fixture, c.fixture), {{L"WM/TrackNumber", c.text}}));
    const QVariantList records = scan(setup);
    ASSERT_EQ(records.size(), 3);
    for (const auto& c : cases)
        EXPECT_EQ(byPath(records, music + "/" + c.fixture).value("trackNumber").toDouble(), c.trackNumber) << c.fixture;
}

TEST_F(WmpMediaScannerTest, AFailingAttributeStopsTheRestOfItsTable) {
    const QString path = copy("v23.mp3", "A.mp3");
    const QString other = copy("v24.mp3", "B.mp3");
    MediaPlayerSetup setup;
    // The attributes are read in two groups: first the texts and dates from WM/AlbumArtist to
    // UserLastPlayedTime, then the numbers from FileSize to PlayCount. That order is the scanner's
    // own, since a std::map sorts its keys, and it decides which values survive a failure.
    const std::map<std::wstring, std::wstring> all{
        {L"WM/AlbumArtist", L"Assembly"}, {L"Author", L"Orla"},     {L"WM/AlbumTitle", L"Rooms"},
        {L"Title", L"Harbour"},           {L"AcquisitionTime", L"1/1/1970 12:01:00 AM"},
        {L"FileType", L"mp3"},            {L"WM/Genre", L"Ambient"}, {L"UserLastPlayedTime", L"1/1/1970 12:02:00 AM"},
        {L"FileSize", L"4096"},           {L"WM/TrackNumber", L"3"}, {L"Duration", L"10"}, {L"PlayCount", L"7"}};
    setup.library.items = {item(path, all), item(other, all)};
    // Author is second in the first group, so the album artist is kept, the rest of that group is
    // lost and the numbers are still read. WM/TrackNumber is second in the second group, so the
    // size is kept, the track number becomes 0, and duration and play count are left out.
    setup.failingAttributes[{path.toStdWString(), L"Author"}] = kFault;
    setup.failingAttributes[{other.toStdWString(), L"WM/TrackNumber"}] = kFault;
    LibraryTest::RecordCatcher log;
    const QVariantList records = scan(setup);
    ASSERT_EQ(records.size(), 2);
    const QVariantMap first = byPath(records, path);
    EXPECT_EQ(first.value("albumArtist"), "Assembly");
    // Not read: absent, or the empty name the sort keys write.
    for (const char* key : {"artist", "album", "title", "dateAdded", "format", "genre", "lastPlayDate"})
        EXPECT_TRUE(first.value(key).toString().isEmpty()) << key;
    for (const char* key : {"size", "trackNumber", "duration", "playCount", "isDRM"}) EXPECT_TRUE(first.contains(key)) << key;
    const QVariantMap second = byPath(records, other);
    EXPECT_EQ(second.value("size"), 4096.0);
    EXPECT_EQ(second.value("trackNumber"), 0);
    EXPECT_FALSE(second.contains("duration"));
    EXPECT_FALSE(second.contains("playCount"));
    const auto failures = log.events("wmpTrackGetItemInfoError");
    // One record per failing file, because the attributes after the failing one are not tried.
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].metadata().value("attr"), "Author");
    EXPECT_EQ(failures[0].metadata().value("error").toInt(), kFault);
}

TEST_F(WmpMediaScannerTest, EachFailingCallIsLoggedAndTheScanGoesOn) {
    const QString a = copy("v23.mp3", "A.mp3");
    const QString b = copy("v24.mp3", "B.mp3");
    struct Case {
        const char* name;
        MediaPlayerCall call;
        // Null for a failure that is not expected to be logged under a name of its own; only the
        // record counts are checked then.
        const char* event;
        int tracks;     // track records sent
        int playlists;  // playlist records sent
    } const cases[] = {
        {"media collection", MediaPlayerCall::GetMediaCollection, "wmpScanTrackLibraryRetrievalError", 0, 1},
        {"audio items", MediaPlayerCall::GetByAttribute, "wmpScanTracksRetrievalError", 0, 1},
        {"item count", MediaPlayerCall::ListCount, "wmpScanTrackCountRetrievalError", 0, 1},
        {"item by index", MediaPlayerCall::ListItem, "wmpScanTrackRetrievalError", 0, 1},
        {"playlist collection", MediaPlayerCall::GetPlaylistCollection, "wmpPlaylistLibraryRetrievalError", 2, 0},
        {"all playlists", MediaPlayerCall::GetAll, "wmpPlaylistsRetrievalError", 2, 0},
        {"playlist by index", MediaPlayerCall::ArrayItem, "wmpPlaylistRetrievalError", 2, 0},
        {"playlist count", MediaPlayerCall::ArrayCount, nullptr, 2, 0},
    };
    for (const Case& c : cases) {
        MediaPlayerSetup setup;
        setup.library.items = {item(a), item(b)};
        setup.library.playlists = {{L"Mix", L"Static", {a.toStdWString()}}};
        setup.failingCalls[c.call] = kFault;
        LibraryTest::RecordCatcher log;
        // The same two files are scanned in each round. With the entries of the round before, they
        // would count as unchanged and be skipped, and the track counts would fall short.
        database.clear();
        const QVariantList records = scan(setup);
        EXPECT_EQ(records.size() - playlists(records).size(), c.tracks) << c.name;
        EXPECT_EQ(playlists(records).size(), c.playlists) << c.name;
        if (!c.event) continue;
        const auto failures = log.events(c.event);
        // The number is left open because a call made per item can fail once for each of the two.
        ASSERT_FALSE(failures.empty()) << c.name;
        EXPECT_EQ(failures[0].metadata().value("errorCode").toInt(), kFault) << c.name;
        EXPECT_EQ(failures[0].level(), Logging::Warning) << c.name;
    }

    // A failing item is skipped alone.
    MediaPlayerSetup one;
    one.library.items = {item(a), item(b)};
    // Unlike failingCalls, which fails the call for every item, this fails it for one path. A.mp3
    // is first in the library, hence index 0 in the log, and B.mp3 still arrives.
    one.failingItems[a.toStdWString()] = kFault;
    LibraryTest::RecordCatcher log;
    database.clear();
    const QVariantList records = scan(one);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].toMap().value("path"), b);
    ASSERT_EQ(log.events("wmpScanTrackRetrievalError").size(), 1u);
    EXPECT_EQ(log.events("wmpScanTrackRetrievalError")[0].metadata().value("index").toInt(), 0);
}

TEST_F(WmpMediaScannerTest, WithoutAPlayerOrAnApartmentTheScannerCannotBeMade) {
    MediaPlayerSetup absent;
    absent.installed = false;
    LibraryTest::RecordCatcher log;
    // Starts as true so that the false below has to come from the failed construction; it is set
    // back to true before the second half for the same reason.
    bool created = true;
    EXPECT_TRUE(scan(absent, {}, {}, &created).isEmpty());
    EXPECT_FALSE(created);
    const auto failed = log.events("wmpMediaScannerCoCreateInstanceFailed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].metadata().value("errorCode").toInt(), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(failed[0].level(), Logging::Error);

    Win32::FactSources sources = Win32::linuxFactSources();
    // Replaces one source and leaves the others as they are. The nullopt for other steps means no
    // injected fault, so only the opening of the apartment fails. The override ends with the
    // scoped object at the end of the test.
    sources.comFault = [](Win32::ComStep step) -> std::optional<HRESULT> {
        return step == Win32::ComStep::CoInitializeEx ? std::optional<HRESULT>(E_FAIL) : std::nullopt;
    };
    Win32::ScopedFactSources faults(sources);
    created = true;
    EXPECT_TRUE(scan(MediaPlayerSetup{}, {}, {}, &created).isEmpty());
    EXPECT_FALSE(created);
    EXPECT_EQ(log.events("wmpMediaScannerCoInitializeFailed").size(), 1u);
}

TEST_F(WmpMediaScannerTest, SkipsTracksOtherSourcesCoverOrThatHaveNoUsableFile) {
    const QString covered = copy("v23.mp3", "Covered/a.mp3");
    // Differs from the covered folder in case only. The covered list below holds the key of
    // "covered" in lower case, and both spellings must match it.
    const QString otherCase = copy("v23.mp3", "COVERED/b.mp3");
    const QString beside = copy("v24.mp3", "Covered2/a.mp3");
    const QString same = copy("v24.mp3", "Same.mp3");
    const QString flac = copy("tone.flac", "Other kind.flac");
    const QString unchanged = copy("short.mp3", "Unchanged.mp3");
    // Opening for writing creates a file of zero bytes, and the temporary QFile closes it at once.
    // The next entry is a folder with an .mp3 name: the path exists, but it cannot be read as a
    // file.
    QFile(music + "/Empty.mp3").open(QIODevice::WriteOnly);
    ASSERT_TRUE(QDir().mkpath(music + "/Unreadable.mp3"));
    // The stored time equals the file's modification time, which is what makes the file count as
    // unchanged.
    database.setEntry(FileSystemUtility::NativePathKey(unchanged),
                      {"earlier", QFileInfo(unchanged).lastModified().toMSecsSinceEpoch()});
    MediaPlayerSetup setup;
    // The order matters for the duplicate: Covered2/a.mp3 and Same.mp3 have the same content, and
    // the one met first is sent.
    for (const QString& path : {covered, otherCase, beside, same, flac, unchanged, music + "/Empty.mp3",
                                music + "/Gone.mp3", music + "/Unreadable.mp3", QString("http://radio.tarsek.com/a.mp3")})
        setup.library.items.push_back(item(path));
    LibraryTest::RecordCatcher log;
    const QVariantList records =
        scan(setup, {{"extension", QStringList{"mp3"}}}, {FileSystemUtility::NativePathKey(music + "/covered")});
    QStringList sent;
    for (const QVariant& record : records) sent << record.toMap().value("path").toString();
    EXPECT_EQ(sent, QStringList{beside}) << "Covered2 is not under Covered; Same.mp3 repeats its content";
    const struct {
        const char* event;
        qint64 count;
    } counts[] = {
        {"wmpTotalItemsSkippedDueToOtherScan", 2}, {"wmpFilesItemsScanned", 10},
        {"wmpTotalFilesParsed", 1},                {"wmpTotalDuplicateFilesSkipped", 1},
        {"wmpTotalUnsupportedFilesSkipped", 1},    {"wmpTotalUnchangedFilesSkipped", 1},
        {"wmpTotalEmptyFilesSkipped", 1},          {"wmpTotalNotFoundFilesSkipped", 3},
    };
    for (const auto& c : counts) EXPECT_EQ(count(log, c.event), c.count) << c.event;
    EXPECT_EQ(log.events("wmpScanUnsupportedFormat").size(), 1u);
    EXPECT_EQ(log.events("wmpScanFileUnreadable").size(), 1u);
    // The duplicate is recorded at once; the unreadable file is not, so the next scan tries it again.
    EXPECT_EQ(database.getEntry(FileSystemUtility::NativePathKey(same)).md5, FileSystemUtility::GetFileHash(same));
    // A time of 0 is what an absent entry reads as.
    EXPECT_EQ(database.getEntry(FileSystemUtility::NativePathKey(music + "/Unreadable.mp3")).lastScanTime, 0);
}

TEST_F(WmpMediaScannerTest, SendsPlaylistsAsTheirMembersFingerprints) {
    const QString a = copy("v23.mp3", "A.mp3");
    const QString b = copy("v24.mp3", "B.mp3");
    // Exists on disk but is not added to the library items, so the scan has no fingerprint for it
    // when a playlist names it.
    const QString unknown = copy("short.mp3", "Not scanned.mp3");
    const QString md5A = FileSystemUtility::GetFileHash(a);
    const QString md5B = FileSystemUtility::GetFileHash(b);
    MediaPlayerSetup setup;
    setup.library.items = {item(a), item(b)};
    const std::wstring wa = a.toStdWString(), wb = b.toStdWString();
    setup.library.playlists = {
        {L"Road Trip", L"Static", {wb, L"http://radio.tarsek.com/a.mp3", wa, unknown.toStdWString(), wb}},
        {L"Fresh", L"Auto", {wa}},
        {L"lower", L"auto", {}},
        {L"Untitled", L"Static", {wa}},
        {L"Untyped", L"Static", {wa}},
        {L"Broken", L"Static", {wa, L"/failing/member.mp3"}},
    };
    // For a playlist, failures are keyed by its name, where for a track the key is its path.
    setup.failingAttributes[{L"Untitled", L"Title"}] = kFault;
    setup.failingAttributes[{L"Untyped", L"PlaylistType"}] = kFault;
    setup.failingItems[L"/failing/member.mp3"] = kFault;
    LibraryTest::RecordCatcher log;
    const QVariantList found = playlists(scan(setup));
    ASSERT_EQ(found.size(), 6);
    const QVariantMap roadTrip = found[0].toMap();
    EXPECT_EQ(roadTrip.value("name"), "Road Trip");
    EXPECT_EQ(roadTrip.value("id"), "__WMP_PLAYLIST_Road Trip");
    EXPECT_EQ(roadTrip.value("source"), "Windows Media Player");
    EXPECT_EQ(roadTrip.value("isSmartList"), false);
    // Of the five members, the stream and the unscanned file drop out. The other three keep their
    // order, and B.mp3 stays in twice, because a playlist may repeat a song.
    EXPECT_EQ(roadTrip.value("songs").toStringList(), QStringList({md5B, md5A, md5B}));
    EXPECT_EQ(found[1].toMap().value("isSmartList"), true);
    EXPECT_EQ(found[2].toMap().value("isSmartList"), false) << "\"auto\" is not \"Auto\"";
    // The id is built from the name, so losing the name loses both, yet the playlist itself is
    // still sent with its other values.
    EXPECT_FALSE(found[3].toMap().contains("name"));
    EXPECT_FALSE(found[3].toMap().contains("id"));
    EXPECT_EQ(found[4].toMap().value("isSmartList"), false);
    EXPECT_EQ(found[4].toMap().value("name"), "Untyped");
    // A.mp3 was read before the failing member, but a partial list is not sent; the key is left
    // out altogether.
    EXPECT_FALSE(found[5].toMap().contains("songs")) << "reading a member failed";
    // Parsed: three of Road Trip, one each of Fresh, Untitled, Untyped and Broken; ignored: the file
    // this scan did not take in. The stream is not counted.
    EXPECT_EQ(count(log, "wmpTotalNumberOfPlaylistItemsParsed"), 7);
    EXPECT_EQ(count(log, "wmpTotalNumberOfPlaylistsItemsIgnored"), 1);
    for (const char* event : {"wmpPlaylistNameRetrievalError", "wmpPlaylistTypeRetrievalError", "wmpPlaylistItemRetrievalError"})
        EXPECT_EQ(log.events(event).size(), 1u) << event;
}

TEST_F(WmpMediaScannerTest, ReadsAtMost5000MembersOfAPlaylist) {
    const QString a = copy("v23.mp3", "A.mp3");
    // The two sizes sit on either side of the limit: 5000 members are read in full without a
    // warning, while 5001 lose the last one and log the real size next to the maximum.
    for (int size : {5000, 5001}) {
        MediaPlayerSetup setup;
        setup.library.items = {item(a)};
        // The parentheses select the constructor that takes a count and a value, giving `size`
        // copies of one path. Repeats are not merged, so a single file is enough to reach the
        // limit.
        setup.library.playlists = {{L"Long", L"Static", std::vector<std::wstring>(size_t(size), a.toStdWString())}};
        LibraryTest::RecordCatcher log;
        database.clear();
        const QVariantList found = playlists(scan(setup));
        ASSERT_EQ(found.size(), 1) << size;
        EXPECT_EQ(found[0].toMap().value("songs").toStringList().size(), 5000) << size;
        const auto large = log.events("wmpPlaylistLargerThanMax");
        ASSERT_EQ(large.size(), size > 5000 ? 1u : 0u) << size;
        if (size > 5000) {
            EXPECT_EQ(large[0].metadata().value("playlistSize").toInt(), 5001);
            EXPECT_EQ(large[0].metadata().value("maxSize").toInt(), 5000);
        }
    }
}

TEST_F(WmpMediaScannerTest, AnAbortBeforeTheScanTouchesNothing) {
    copy("v23.mp3", "A.mp3");
    MediaPlayerSetup setup;
    setup.library.items = {item(music + "/A.mp3")};
    // The processor was given the address of this counter, so setting it before scan() means the
    // abort is already pending when the scan starts.
    aborts = 1;
    LibraryTest::RecordCatcher log;
    EXPECT_TRUE(scan(setup).isEmpty());
    EXPECT_EQ(count(log, "wmpFilesItemsScanned"), 0);
    // The closing time record is still written after an abort, with 0 milliseconds since no
    // scanning took place.
    ASSERT_EQ(log.events("wmpScanTotalTime").size(), 1u);
    EXPECT_EQ(log.events("wmpScanTotalTime")[0].metadata().value("msec").toInt(), 0);
}
