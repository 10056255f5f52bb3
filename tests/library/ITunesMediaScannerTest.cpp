// The iTunes library scanner on small library files: each conversion of a track's keys, the forms
// of "Location", the files it skips and why, playlists by fingerprint (the master, special and
// smart ones), and a file that ends early.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUrl>

#include <atomic>
#include <cstdlib>
#include <ctime>

#include "LibraryTestSupport.h"
#include "Util/TempHomeAndLogLines.h"
#include "Util/src/FileSystemUtility.h"
#include "Util/src/Storage.h"
#include "library/IITunesParser.h"
#include "library/ITunesMediaScanner.h"
#include "library/MediaParserManager.h"
#include "library/MediaProcessor.h"
#include "library/MediaScanTimestampDatabase.h"

using namespace Vorlyn;

namespace {

// One track entry: its keys in order, each with its value element ("string", "integer", "date",
// "true", "false").
struct Entry {
    QString key;
    QString element;
    // Not used for "true" and "false", where the element itself is the value.
    QString value;
};
using Track = QList<Entry>;

// Fully encoded, as locations stand in a library file: a blank in "Same content.mp3" becomes %20,
// and the scanner has to decode it to find the file.
QString fileUrl(const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

QByteArray plistValue(const Entry& entry) {
    QByteArray xml = "\t\t\t<key>" + entry.key.toHtmlEscaped().toUtf8() + "</key>";
    // A property list writes a flag as an empty element, such as <true/>, with no text. Other
    // element names go out as given, which is how the smart playlist below gets its "data" value.
    if (entry.element == "true" || entry.element == "false")
        return xml + "<" + entry.element.toUtf8() + "/>\n";
    return xml + "<" + entry.element.toUtf8() + ">" + entry.value.toHtmlEscaped().toUtf8() + "</" +
           entry.element.toUtf8() + ">\n";
}

// A library file of `tracks` (keyed by their "Track ID") and `playlists` (each its own keys, then
// its items' track ids).
QByteArray library(const QList<Track>& tracks, const QList<QPair<Track, QStringList>>& playlists = {}) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                     "<plist version=\"1.0\">\n<dict>\n"
                     "\t<key>Major Version</key><integer>1</integer>\n"
                     "\t<key>Tracks</key>\n\t<dict>\n";
    for (const Track& track : tracks) {
        // The key of the outer dictionary is the value of the track's first entry, so a track must
        // not be empty and has to begin with its "Track ID".
        xml += "\t\t<key>" + track.first().value.toUtf8() + "</key>\n\t\t<dict>\n";
        for (const Entry& entry : track) xml += plistValue(entry);
        xml += "\t\t</dict>\n";
    }
    // Playlists come after the tracks, so the ids that their items refer to have already been
    // read.
    xml += "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n";
    for (const auto& playlist : playlists) {
        xml += "\t\t<dict>\n";
        for (const Entry& entry : playlist.first) xml += plistValue(entry);
        xml += "\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n";
        for (const QString& id : playlist.second)
            xml += "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>" + id.toUtf8() + "</integer>\n\t\t\t\t</dict>\n";
        xml += "\t\t\t</array>\n\t\t</dict>\n";
    }
    return xml + "\t</array>\n</dict>\n</plist>\n";
}

// "Track ID" comes first because library() takes the dictionary key from there. An empty path
// leaves out "Location" altogether, which is how a track without a local file is made. The name
// "Song " plus the id is what byTitle() searches for.
Track track(const QString& id, const QString& path, const Track& more = {}) {
    Track entries{{"Track ID", "integer", id}, {"Name", "string", "Song " + id}};
    if (!path.isEmpty()) entries.append({"Location", "string", fileUrl(path)});
    return entries + more;
}

class ITunesMediaScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Storage::InitStorageLocations());
        folder = home.path() + "/iTunes";
        music = home.path() + "/Music";
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    // The file is closed when the function returns, so the whole text is on disk before a scan
    // opens it.
    void write(const QByteArray& xml) {
        QFile file(folder + "/iTunes Music Library.xml");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml);
    }
    QString copy(const QString& fixture, const QString& name) { return LibraryTest::copyFixture(fixture, music, name); }

    // Scans the library with `request`; the records the page received (the report left out) and the
    // error messages for the page.
    QVariantList scan(const QVariantMap& request = {}, QStringList* errors = nullptr) {
        MediaProcessor processor(request, &database, &aborts);
        MediaParserManager parsers;
        ITunesMediaScanner scanner(processor, parsers, database, folder);
        // Connected before the scan starts, so that no message is lost. Callers who pass no list
        // have their messages dropped.
        QObject::connect(&scanner, &MediaScanner::signalSendMediaScannerErrorResponse,
                         [&](const QString& message) { if (errors) errors->append(message); });
        return LibraryTest::acknowledgedScan(processor, scanner);
    }
    // Gives an empty map when no record has the title, so a check that a key is absent would pass
    // for a missing record too. Such a check needs a second one for a value that must be there.
    static QVariantMap byTitle(const QVariantList& records, const QString& title) {
        for (const QVariant& record : records)
            if (record.toMap().value("title") == title) return record.toMap();
        return {};
    }
    // Playlists arrive in the same list as tracks and differ by their "objectType"; their order is
    // kept.
    static QVariantList playlists(const QVariantList& records) {
        QVariantList out;
        for (const QVariant& record : records)
            if (record.toMap().value("objectType") == "playlist") out.append(record);
        return out;
    }
    static qint64 count(const LibraryTest::RecordCatcher& log, const char* name) { return LibraryTest::eventCount(log, name); }

    Fixture::TempHome home;
    LibraryTest::EngineThreads engine;
    // Shared by the test and its scans, so an entry set before scan() makes a file look already
    // scanned.
    MediaScanTimestampDatabase database{"itunes-test"};
    std::atomic<int> aborts{0};
    QString folder;
    QString music;
};

}  // namespace

TEST(ITunesValueTest, ConvertsLibraryValues) {
    // A time zone far from UTC: "Date Added" ends in Z and must not move with it.
    const QByteArray zoneBefore = qgetenv("TZ");
    qputenv("TZ", "America/Los_Angeles");
    // The C library takes over a changed TZ reliably only after this call.
    tzset();
    // Daylight time starts in this zone on that very day. Read as local time, 10:30 would be seven
    // hours later, 1425835800, so a conversion that ignores the Z fails here.
    EXPECT_EQ(ITunesValue::date("2015-03-08T10:30:00Z"), QVariant(1425810600.0));
    EXPECT_EQ(ITunesValue::date("1970-01-01T00:00:00Z"), QVariant(0.0));
    // The form has to be exact, and an impossible day is refused rather than carried over into
    // March.
    EXPECT_FALSE(ITunesValue::date("2015-03-08 10:30:00").isValid());
    EXPECT_FALSE(ITunesValue::date("2015-02-30T10:30:00Z").isValid());
    // An unset variable has to be unset again, because an empty TZ means UTC and not the system's
    // zone.
    if (zoneBefore.isNull()) qunsetenv("TZ"); else qputenv("TZ", zoneBefore);
    tzset();

    // The count starts in 1904, which is 2082844800 seconds before 1970: 3600000000 - 2082844800 =
    // 1517155200.
    EXPECT_EQ(ITunesValue::since1904("3600000000"), 1517155200.0);
    EXPECT_EQ(ITunesValue::number("215000"), 215000.0);
    // Text that is no number gives 0, which cannot be told from a real 0.
    EXPECT_EQ(ITunesValue::number("abc"), 0.0);
    EXPECT_TRUE(ITunesValue::flag("true"));
    EXPECT_FALSE(ITunesValue::flag("True"));

    // A "localhost" is dropped, and so is the slash before a drive letter. Escapes are decoded
    // once, as UTF-8: "100%25%20Hits" gives "100% Hits". Another scheme, a broken escape such as
    // %zz or an empty location gives an empty path, which means no local file.
    const struct {
        const char* location;
        const char* path;
    } locations[] = {
        {"file://localhost/C:/Music/A%20B.mp3", "C:/Music/A B.mp3"},
        {"file:///C:/Music/A.mp3", "C:/Music/A.mp3"},
        {"file:///home/juniper/Music/A%20B.mp3", "/home/juniper/Music/A B.mp3"},
        {"file://localhost/home/juniper/Caf%C3%A9.mp3", "/home/juniper/Caf\u00e9.mp3"},
        {"file:///home/juniper/100%25%20Hits.mp3", "/home/juniper/100% Hits.mp3"},
        {"http://radio.tarsek.com/stream.mp3", ""},
        {"file:///home/juniper/%zzbad.mp3", ""},
        {"", ""},
    };
    for (const auto& c : locations)
        EXPECT_EQ(ITunesValue::filePath(QString::fromUtf8(c.location)), QString::fromUtf8(c.path)) << c.location;
}

TEST_F(ITunesMediaScannerTest, TurnsATrackEntryIntoATrackRecord) {
    const QString path = copy("v23.mp3", "Harbour.mp3");
    write(library({track("101", path,
                         {{"Kind", "string", "MPEG audio file"},
                          {"Artist", "string", "Orla Quenby"},
                          {"Genre", "string", "Ambient"},
                          {"Album Artist", "string", "The Quenby Assembly"},
                          {"Album", "string", "Saltglass Rooms"},
                          {"Compilation", "true", ""},
                          {"Protected", "false", ""},
                          {"Size", "integer", "4096"},
                          {"Track Number", "integer", "3"},
                          {"Total Time", "integer", "215000"},
                          {"Date Added", "date", "2015-03-08T10:30:00Z"},
                          {"Play Count", "integer", "7"},
                          {"Play Date", "integer", "3600000000"},
                          {"Rating", "integer", "80"}})}));
    LibraryTest::RecordCatcher log;
    const QVariantList records = scan();
    ASSERT_EQ(records.size(), 1);
    const QVariantMap record = records[0].toMap();
    // The values come from two sources. The library entry gives names, counts and dates, with
    // numbers as doubles; the size stays 4096 whatever the file's real size. The file gives the
    // fingerprint and the last scan time, which is its modification time in milliseconds. The
    // entry has no disc number, so that is the default 1.
    const QVariantMap expected{
        {"songPlistId", "101"},       {"title", "Song 101"},         {"kind", "MPEG audio file"},
        {"artist", "Orla Quenby"},    {"genre", "Ambient"},          {"albumArtist", "The Quenby Assembly"},
        {"album", "Saltglass Rooms"}, {"isCompilation", true},       {"isDRM", false},
        {"size", 4096.0},             {"trackNumber", 3.0},          {"duration", 215000.0},
        {"dateAdded", 1425810600.0},  {"playCount", 7.0},            {"lastPlayDate", 1517155200.0},
        {"path", path},               {"extension", "mp3"},          {"source", "iTunes"},
        {"objectType", "AUDIO"},      {"diskNumber", 1},             {"md5", FileSystemUtility::GetFileHash(path)},
        {"lastScanTime", QFileInfo(path).lastModified().toMSecsSinceEpoch()},
    };
    // Only the expected keys are compared, so a surplus key goes unnoticed here. Keys that must be
    // absent need checks of their own, as below.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(record.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_FALSE(record.contains("Rating"));
    EXPECT_FALSE(record.contains("albumArt"));  // staged, never sent
    EXPECT_TRUE(record.contains("sortTitle"));
    EXPECT_EQ(count(log, "iTunesTotalFilesParsed"), 1);
}

// Track and disc numbers read as the tag parsers read them: a negative one or one that is no
// number is left out (the disc then is the usual 1).
TEST_F(ITunesMediaScannerTest, ANegativeOrNonNumericTrackOrDiscNumberIsNone) {
    // Each row uses a fixture with different content; two equal files would make one a duplicate
    // and leave fewer than three records.
    const struct {
        const char* fixture;
        const char* track;
        const char* disc;
        QVariant trackNumber;  // invalid: absent
        QVariant diskNumber;
    } cases[] = {
        {"v23.mp3", "-3", "-1", QVariant(), QVariant(1)},
        {"v24.mp3", "abc", "x", QVariant(), QVariant(1)},
        {"short.mp3", "4", "2", QVariant(4.0), QVariant(2.0)},
    };
    QList<Track> tracks;
    // Ids run from 1 in the order of the rows, so row 0 becomes "Song 1". The second loop finds
    // each record again from the row's position in the array.
    for (const auto& c : cases)
        tracks.append(track(QString::number(tracks.size() + 1), copy(c.fixture, c.fixture),
                            {{"Track Number", "integer", c.track}, {"Disc Number", "integer", c.disc}}));
    write(library(tracks));
    const QVariantList records = scan();
    ASSERT_EQ(records.size(), 3);
    for (const auto& c : cases) {
        const QVariantMap record = byTitle(records, QStringLiteral("Song %1").arg(&c - cases + 1));
        // An absent key reads as an invalid QVariant, which is what the first two rows expect. The
        // disc number below is valid in each row, so it also proves that the record was found.
        EXPECT_EQ(record.value("trackNumber"), c.trackNumber) << c.fixture;
        EXPECT_EQ(record.value("diskNumber"), c.diskNumber) << c.fixture;
    }
}

TEST_F(ITunesMediaScannerTest, SkipsTracksWithoutAUsableFileAndCountsWhy) {
    const QString tagged = copy("v24.mp3", "Tagged.mp3");
    // It has the same content as track 1 and comes later in the library, so this is the one that
    // counts as the duplicate.
    const QString same = copy("v24.mp3", "Same content.mp3");
    // A good file, skipped only because the request below asks for mp3 alone.
    const QString flac = copy("tone.flac", "Other kind.flac");
    const QString unchanged = copy("v23.mp3", "Unchanged.mp3");
    // Opening the temporary for writing creates a file of no bytes, and it is closed at the end of
    // the statement.
    QFile(music + "/Empty.mp3").open(QIODevice::WriteOnly);
    // A folder named like a track: it exists and has a size, but cannot be read for a fingerprint.
    ASSERT_TRUE(QDir().mkpath(music + "/Unreadable.mp3"));
    // The stored time equals the file's modification time, which is what makes the file count as
    // unchanged; the fingerprint is not compared.
    database.setEntry(FileSystemUtility::NativePathKey(unchanged),
                      {"earlier", QFileInfo(unchanged).lastModified().toMSecsSinceEpoch()});
    write(library({track("1", tagged), track("2", same), track("3", flac), track("4", unchanged),
                   track("5", music + "/Empty.mp3"), track("6", music + "/Gone.mp3"), track("7", music + "/Unreadable.mp3"),
                   track("8", ""), {{"Track ID", "integer", "9"}, {"Location", "string", "http://radio.tarsek.com/a.mp3"}}}));

    LibraryTest::RecordCatcher log;
    const QVariantList records = scan({{"extension", QStringList{"mp3"}}});
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].toMap().value("path"), tagged);
    // The outcomes add up to the nine tracks. Not found are Gone.mp3 and the unreadable folder;
    // counted as iCloud items are track 8, which has no location, and track 9, whose location is
    // no file.
    const struct {
        const char* event;
        qint64 count;
    } counts[] = {
        {"iTunesFilesItemsScanned", 9},          {"iTunesTotalFilesParsed", 1},
        {"iTunesTotalDuplicateFilesSkipped", 1}, {"iTunesTotalUnsupportedFilesSkipped", 1},
        {"iTunesTotalUnchangedFilesSkipped", 1}, {"iTunesTotalEmptyFilesSkipped", 1},
        {"iTunesTotalNotFoundFilesSkipped", 2},  {"iTunesScanTotaliCloudItemsIgnored", 2},
    };
    for (const auto& c : counts) EXPECT_EQ(count(log, c.event), c.count) << c.event;
    EXPECT_EQ(log.events("iTunesScanFileUnreadable").size(), 1u);

    // The duplicate was recorded; the unreadable file was not, so the next scan tries it again.
    EXPECT_EQ(database.getEntry(FileSystemUtility::NativePathKey(same)).md5, FileSystemUtility::GetFileHash(same));
    // An unknown key gives an entry with time 0, so this shows that nothing was stored for the
    // folder.
    EXPECT_EQ(database.getEntry(FileSystemUtility::NativePathKey(music + "/Unreadable.mp3")).lastScanTime, 0);
}

TEST_F(ITunesMediaScannerTest, SendsUserPlaylistsAsTheirTracksFingerprints) {
    const QString first = copy("v24.mp3", "First.mp3");
    const QString second = copy("v23.mp3", "Second.mp3");
    const QString unchanged = copy("short.mp3", "Unchanged.mp3");
    const QString unknown = copy("tone.flac", "Unknown.flac");
    // The file counts as unchanged and is not sent as a track, yet playlists still need its
    // fingerprint. A made-up one shows that it is taken from the database and not computed anew.
    database.setEntry(FileSystemUtility::NativePathKey(unchanged),
                      {"fingerprint-of-before", QFileInfo(unchanged).lastModified().toMSecsSinceEpoch()});
    // Neither a master nor a special list, and without "Smart Info", so it must come out as a
    // plain user playlist.
    const Track plain{{"Name", "string", "Road Trip"}, {"Playlist Persistent ID", "string", "A1B2"}};
    write(library({track("1", first), track("2", second), track("3", unchanged), track("4", music + "/Gone.mp3"),
                   track("5", unknown)},
                  {
                      {{{"Name", "string", "Library"}, {"Master", "true", ""}}, {"1", "2"}},
                      {{{"Name", "string", "Music"}, {"Distinguished Kind", "integer", "4"}}, {"1"}},
                      {plain, {"2", "3", "4", "99", "1", "2", "5"}},
                      {{{"Name", "string", "Recent"}, {"Playlist Persistent ID", "string", "C3"},
                        {"Smart Info", "data", "AQEAAwAAAAIAAAAZ"}},
                       {"1"}},
                  }));
    LibraryTest::RecordCatcher log;
    // FLAC files are not asked for: Unknown.flac is never registered.
    const QVariantList found = playlists(scan({{"extension", QStringList{"mp3"}}}));
    // Of the four lists, the one marked "Master" and the one with a "Distinguished Kind" are left
    // out.
    ASSERT_EQ(found.size(), 2);
    const QVariantMap roadTrip = found[0].toMap();
    EXPECT_EQ(roadTrip.value("name"), "Road Trip");
    EXPECT_EQ(roadTrip.value("id"), "A1B2");
    EXPECT_EQ(roadTrip.value("source"), "iTunes");
    // A plain list does not carry the key at all, rather than carrying it as false.
    EXPECT_FALSE(roadTrip.contains("isSmartList"));
    const QString md5First = FileSystemUtility::GetFileHash(first);
    const QString md5Second = FileSystemUtility::GetFileHash(second);
    // Items keep their order and their repeats: of 2, 3, 4, 99, 1, 2, 5 the ids 2, 3, 1, 2 remain,
    // and track 2 appears twice.
    EXPECT_EQ(roadTrip.value("songs").toStringList(),
              QStringList({md5Second, "fingerprint-of-before", md5First, md5Second}));
    const QVariantMap recent = found[1].toMap();
    EXPECT_EQ(recent.value("isSmartList"), true);
    EXPECT_EQ(recent.value("songs").toStringList(), QStringList{md5First});
    EXPECT_EQ(count(log, "iTunesTotalNumberOfPlaylistsParsed"), 2);
    // Four items of the first list and one of the smart list. With the three ignored ones they
    // make up the eight items of the two lists sent; items of the lists left out are in neither
    // count.
    EXPECT_EQ(count(log, "iTunesTotalNumberOfPlaylistItemsParsed"), 5);
    // The missing track, the unknown id and the track of a kind not scanned.
    EXPECT_EQ(count(log, "iTunesTotalNumberOfPlaylistsItemsIgnored"), 3);
}

TEST_F(ITunesMediaScannerTest, ALibraryThatEndsEarlyIsReportedWithItsLine) {
    const QString path = copy("v24.mp3", "Tagged.mp3");
    const QList<QByteArray> lines = library({track("1", path), track("2", path)}).split('\n');
    write(lines.mid(0, 10).join('\n'));
    LibraryTest::RecordCatcher log;
    QStringList errors;
    scan({}, &errors);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "ITunesMediaScan parse error no element found at line 10") << errors[0].toStdString();
    const auto parseErrors = log.events("iTunesLibraryXMLParseError");
    ASSERT_EQ(parseErrors.size(), 1u);
    // The log carries the same line number as the message for the page.
    EXPECT_EQ(parseErrors[0].metadata().value("lineNumber").toInt(), 10);
    // The cut track has an id but no location yet. It must not be taken for a finished track
    // without a file, which would be counted here.
    EXPECT_EQ(count(log, "iTunesScanTotaliCloudItemsIgnored"), 0);
}

TEST_F(ITunesMediaScannerTest, AMissingLibraryFileIsLoggedAndScansNothing) {
    // The fixture makes the folder but no library file, and this test never calls write().
    LibraryTest::RecordCatcher log;
    EXPECT_TRUE(scan().isEmpty());
    // The missing file is logged twice under different names: once when the scanner is created and
    // once when it is asked to scan.
    EXPECT_EQ(log.events("itunesLibraryXMLNotFoundAtScannerCreate").size(), 1u);
    EXPECT_EQ(log.events("itunesLibraryXMLNotFoundAtScan").size(), 1u);
    EXPECT_EQ(count(log, "iTunesFilesItemsScanned"), 0);
}
