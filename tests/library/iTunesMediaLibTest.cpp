/*
 * Checks how the iTunes export finds its target and copies files there, with preferences, library
 * files and registry keys made by the tests. The path under test runs from the preferences file or
 * the default place to the library XML, from its music folder to a watched folder, and from there
 * to copies on the global thread pool. Results come back as a signal through the event loop, so a
 * test must process events to see them and wait for the pool before it takes away what a copy
 * uses. The search logs while the library object is constructed, so a log catcher has to exist
 * before that object.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QSet>
#include <QSettings>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "LibraryTestSupport.h"
#include "Util/TempHomeAndLogLines.h"
#include "library/iTunesLibraryXMLParser.h"
#include "library/iTunesMediaLib.h"
#include "library/iTunesPrefsXMLParser.h"
#include "platform/win32/system/FactSources.h"
#include "platform/win32/system/Files.h"
#include "platform/win32/registry/MachineRegistry.h"

using namespace Vorlyn;

namespace {

using LibraryTest::exportResult;

using LibraryTest::application;
using Vorlyn::Fixture::kWaitMs;
using LibraryTest::processEventsUntil;

using LibraryTest::writeFile;

// A file that can't be opened gives a marker text, so a missing copy shows up in a comparison and
// isn't taken for an empty file.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The body must bring its own key and value lines, since just the outer dict is added. Tests that
// need broken XML cut or alter the finished text.
QByteArray plist(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<plist version=\"1.0\">\n<dict>\n" + body + "</dict>\n</plist>\n";
}

// The preferences entry naming the library file: its path as UTF-16LE in Base64, split over lines
// as iTunes writes it.
QByteArray prefsEntry(const QString& libraryPath) {
    QByteArray utf16;
    // Low byte first: U+97F3 becomes F3 97, and a plain letter such as "A" becomes 41 00. A
    // character beyond U+FFFF is two QChars in the string, so it comes out as its surrogate pair
    // without extra work.
    for (const QChar c : libraryPath) {
        utf16 += char(c.unicode() & 0xFF);
        utf16 += char(c.unicode() >> 8);
    }
    QByteArray base64 = utf16.toBase64();
    // Each insert adds three characters and the next is 41 further on, so the first line holds 40
    // Base64 characters and later full ones 38. As 38 is no multiple of four, breaks fall inside
    // Base64 groups, and a decoder can't treat each line by itself. The size is read anew each
    // round because the text grows.
    for (int at = 40; at < base64.size(); at += 41) base64.insert(at, "\n\t\t");
    return "\t<key>iTunes Library XML Location:1</key>\n\t<data>\n\t\t" + base64 + "\n\t</data>\n";
}

// A library file with two tracks of invented artists, its music folder and version.
QByteArray libraryFile(const QByteArray& musicFolderUrl, const QByteArray& version = "12.4.1.6") {
    // An empty version or music folder leaves out the whole entry, not just its value. The second
    // track is called "Music Folder" on purpose: a parser that took any text of that name for the
    // key would pick up the wrong string.
    QByteArray body = "\t<key>Major Version</key><integer>1</integer>\n";
    if (!version.isEmpty()) body += "\t<key>Application Version</key><string>" + version + "</string>\n";
    body += "\t<key>Tracks</key>\n\t<dict>\n"
            "\t\t<key>101</key><dict><key>Name</key><string>Harbour Lights</string>"
            "<key>Artist</key><string>The Quillon Sisters</string></dict>\n"
            "\t\t<key>102</key><dict><key>Name</key><string>Music Folder</string>"
            "<key>Artist</key><string>Brassmoth</string></dict>\n"
            "\t</dict>\n";
    // This entry follows the nested Tracks dict, so a parser has to get through the tracks and
    // back to the outer level before it meets the key.
    if (!musicFolderUrl.isEmpty()) body += "\t<key>Music Folder</key><string>" + musicFolderUrl + "</string>\n";
    return plist(body);
}

QByteArray fileUrl(const QString& folder) { return QUrl::fromLocalFile(folder + "/").toEncoded().replace("file://", "file://localhost"); }

// GoogleTest makes a new fixture object for each test, so each gets its own temporary home. As a
// member, that home is set up before SetUp asks for the application and is destroyed after the
// test body's locals.
class iTunesMediaLibTest : public ::testing::Test {
protected:
    void SetUp() override { application(); }

    QString prefsPath() const {
        // The settings object serves only to learn where user settings live. Its file is
        // ".../Apple Computer/iTunes.ini", so the folder of that file plus the rest gives
        // ".../Apple Computer/iTunes/iTunesPrefs.xml".
        const QSettings ini(QSettings::IniFormat, QSettings::UserScope, "Apple Computer", "iTunes");
        return QFileInfo(ini.fileName()).absolutePath() + "/iTunes/iTunesPrefs.xml";
    }
    QString musicFolder() const { return home.path() + "/Music"; }
    QString defaultLibrary() const { return musicFolder() + "/iTunes/iTunes Music Library.xml"; }
    // Cases in a table share one home, so leftovers of one case could decide the next. Removing
    // something that isn't there is no error here, as the return values are ignored.
    void clear() {
        QFile::remove(prefsPath());
        QDir(musicFolder()).removeRecursively();
        QDir(home.path() + "/Elsewhere").removeRecursively();
    }
    // A library whose music folder holds the watched folder; the watched folder's path.
    QString makeLibraryWithWatchedFolder() {
        const QString media = musicFolder() + "/iTunes/iTunes Media";
        const QString watched = media + "/Automatically Add to iTunes";
        // EXPECT and not ASSERT, because ASSERT returns without a value and doesn't compile in a
        // function that returns a string.
        EXPECT_TRUE(QDir().mkpath(watched));
        writeFile(defaultLibrary(), libraryFile(fileUrl(media)));
        return watched;
    }

    Fixture::TempHome home;
};

// The results of exports as the page receives them.
struct Results {
    explicit Results(Api::iTunesMediaLib& lib) {
        // The lambda keeps a pointer to this object and the connection has no context object, so a
        // Results must stay where it is for as long as the library can emit. The list is wrapped
        // in a QVariant so that one signal adds one entry: appended bare, its elements would be
        // spliced in, and an empty result would leave no trace.
        QObject::connect(&lib, &Api::iTunesMediaLib::exportToiTunesResults,
                         [this](const QVariantList& results) { received.append(QVariant(results)); });
    }
    QVariantList received;
};


}  // namespace

// Each case sets up a different mix of files and expects the folder of the library file, not the
// file itself, together with one log event telling which way the search went. A named file that is
// missing sends the search on to the default place.
TEST_F(iTunesMediaLibTest, FindsTheLibraryFilePreferencesFirst) {
    const QString elsewhere = home.path() + "/Elsewhere/Bibliothèque iTunes.xml";
    struct Case {
        const char* name;
        bool prefs;          // a preferences file naming `elsewhere`
        bool prefsCut;       // ... broken off right after its entry
        bool elsewhereExists;
        bool defaultExists;
        QString expectedFolder;
        const char* event;
    } const cases[] = {
        {"the preferences file wins over the default place", true, false, true, true, home.path() + "/Elsewhere",
         "iTunesLibraryXMLLocationFoundInPrefsFile"},
        {"a preferences file cut after its entry", true, true, true, false, home.path() + "/Elsewhere",
         "iTunesPrefsXMLParseError"},
        {"a preferences file naming a missing file", true, false, false, true, musicFolder() + "/iTunes",
         "iTunesLibraryXMLLocationFromPrefsFileNotFound"},
        {"the default place", false, false, false, true, musicFolder() + "/iTunes", "iTunesLibraryXMLFoundAtDefault"},
        {"none", false, false, false, false, QString(), "iTunesLibraryXMLNotFound"},
    };
    for (const Case& c : cases) {
        clear();
        if (c.prefs) {
            const QByteArray full = plist("\t<key>Version</key><string>7</string>\n" + prefsEntry(elsewhere) +
                                          "\t<key>Another</key><string>x</string>\n");
            // The cut comes just before the second key, so the location entry is whole while the
            // dict and plist never close. The case expects the location to be used even though the
            // parse error is logged.
            writeFile(prefsPath(), c.prefsCut ? full.left(full.indexOf("\t<key>Another")) : full);
        }
        // Library files without a music folder are enough here, since the location of the file is
        // all that is compared.
        if (c.elsewhereExists) writeFile(elsewhere, libraryFile(""));
        if (c.defaultExists) writeFile(defaultLibrary(), libraryFile(""));
        LibraryTest::RecordCatcher log;
        const Api::iTunesMediaLib lib;
        EXPECT_EQ(lib.getITunesLibraryDirectory(), c.expectedFolder) << c.name;
        EXPECT_EQ(log.events(c.event).size(), 1u) << c.name;
    }
}

// One case has the right folder with a wrong file name, the other the right file name in a wrong
// folder. The two log different events, so each half of the path is checked by itself.
TEST_F(iTunesMediaLibTest, TheDefaultPlaceTakesOnlyTheLibraryFileName) {
    struct Case {
        const char* name;
        QString file;  // made below the music folder
        const char* event;
    } const cases[] = {
        {"another file name", "iTunes/iTunes Library.xml", "iTunesLibraryXMLDoesNotExistAtDefault"},
        {"no iTunes folder", "Other/iTunes Music Library.xml", "defaultiTunesDirDoesNotExist"},
    };
    for (const Case& c : cases) {
        clear();
        writeFile(musicFolder() + "/" + c.file, libraryFile(""));
        LibraryTest::RecordCatcher log;
        EXPECT_EQ(Api::checkDefaultiTunesLibraryXMLFile(), QString()) << c.name;
        EXPECT_EQ(log.events(c.event).size(), 1u) << c.name;
    }
}

TEST(iTunesPrefsXMLParser, DecodesTheLocationAsUtf16LittleEndian) {
    const QString path = QString::fromUtf8("/home/juniper/Müsik/\u97f3\u697d.xml");
    QByteArray prefs = plist(prefsEntry(path));
    // The 6 is the length of "<data>": it moves the start past the tag and is taken off the length
    // again. The value keeps its line breaks and tabs, as they would reach the decoder from the
    // XML.
    const QByteArray value = prefs.mid(prefs.indexOf("<data>") + 6, prefs.indexOf("</data>") - prefs.indexOf("<data>") - 6);
    EXPECT_EQ(iTunesPrefsXMLParser::decodeLocation(value), path) << "line breaks and tabs are skipped";
    // The length is given because the literal holds zero bytes. Of 41 00 42 00 43, the first four
    // bytes make "AB" and the last is half a unit.
    EXPECT_EQ(iTunesPrefsXMLParser::decodeLocation(QByteArray("A\0B\0C", 5).toBase64()), "AB") << "an odd last byte is ignored";
    EXPECT_EQ(iTunesPrefsXMLParser::decodeLocation(""), QString());
}

TEST(iTunesLibraryXMLParser, ReadsMusicFolderAndVersionOrNeither) {
    // The 1000 spaces go in before the tracks and cover byte 1024. The version is thus read in the
    // first piece and the music folder in the second, so the parser must carry its state from one
    // piece to the next.
    QByteArray padded = libraryFile("file://localhost/srv/music/");
    // Values pushed across the 1024-byte pieces the file is read in.
    padded.insert(padded.indexOf("\t<key>Tracks"), QByteArray(1000, ' '));
    // In the broken file the bad tag is the very last one, after both values have been read, so
    // the parser has to drop what it already holds. A null event means that the log isn't checked
    // for that case, not that it must be silent.
    struct Case {
        const char* name;
        QByteArray file;
        QString musicFolder;
        QString version;
        const char* event;
    } const cases[] = {
        {"both", libraryFile("file://localhost/srv/music/"), "file://localhost/srv/music/", "12.4.1.6", nullptr},
        {"across pieces", padded, "file://localhost/srv/music/", "12.4.1.6", nullptr},
        {"a track named like the key is not the key", libraryFile(""), "", "12.4.1.6", nullptr},
        {"no version", libraryFile("file://localhost/srv/music/", ""), "file://localhost/srv/music/", "", nullptr},
        {"a parse error loses both", libraryFile("file://localhost/srv/music/").replace("</plist>", "</plistx>"), "", "",
         "iTunesExportPathXMLParseError"},
        {"an empty file", "", "", "", "iTunesExportPathXMLParseError"},
    };
    for (const Case& c : cases) {
        // QBuffer needs a pointer to bytes it may change and doesn't copy them, so this copy of
        // the constant case data has to outlive the buffer.
        QByteArray bytes = c.file;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        LibraryTest::RecordCatcher log;
        // With round brackets instead of braces this line would declare a function. The data comes
        // from the buffer given to parseXML, so no path is needed.
        iTunesLibraryXMLParser library{QString()};
        library.parseXML(buffer);
        EXPECT_EQ(library.musicFolder(), c.musicFolder) << c.name;
        EXPECT_EQ(library.version(), c.version) << c.name;
        if (c.event) {
            const auto errors = log.events(c.event);
            // This has to be an ASSERT, as the lines below read the first record.
            ASSERT_EQ(errors.size(), 1u) << c.name;
            EXPECT_GT(errors[0].metadata().value("errorCode").toInt(), 0) << c.name;
            EXPECT_TRUE(errors[0].metadata().contains("lineNumber")) << c.name;
        }
    }
}

// The slash before a drive letter goes, while a server path keeps two leading slashes whether the
// URL has two or three after the host. Percent codes are decoded once: "100%25%20Hits" gives "100%
// Hits".
TEST(iTunesMediaLib, MusicFolderUrlsBecomePathsAsTheFileSystemSpellsThem) {
    struct Case {
        const char* url;
        const char* path;
    } const cases[] = {
        {"file://localhost/home/juniper/Music/iTunes/iTunes%20Media/", "/home/juniper/Music/iTunes/iTunes Media/"},
        {"file://localhost/home/juniper/M%C3%BCsik/", "/home/juniper/Müsik/"},
        {"file://localhost/C:/Users/juniper/Music/iTunes/", "C:/Users/juniper/Music/iTunes/"},
        {"file://localhost//server/share/Music/", "//server/share/Music/"},
        {"file://localhost///server/share/", "//server/share/"},
        {"file:///home/juniper/100%25%20Hits/", "/home/juniper/100% Hits/"},
    };
    for (const Case& c : cases) EXPECT_EQ(Api::musicFolderPathFromUrl(c.url), QString::fromUtf8(c.path)) << c.url;
}

// Folders are made in another order than the one they are searched in, so neither creation order
// nor the plain name decides. In the refused cases with a watched folder on disk, the library
// names no music folder or one that doesn't exist, and that alone must stop the export.
TEST_F(iTunesMediaLibTest, FindsTheWatchedFolderByItsNamesInOrder) {
    const QString media = musicFolder() + "/iTunes/iTunes Media";
    struct Case {
        const char* name;
        QByteArray library;
        QStringList folders;  // made in the music folder
        QString expected;     // the watched folder's name, empty when exporting is refused
        const char* event;
    } const cases[] = {
        {"the plain name", libraryFile(fileUrl(media)), {"Automatically Add to iTunes"}, "Automatically Add to iTunes",
         "iTunesVersionFoundInXML"},
        {"the first name of the order wins", libraryFile(fileUrl(media)),
         {"Automatically Add to iTunes", QString::fromUtf8("Añadir automáticamente a iTunes"),
          QString::fromUtf8("iTunes に自動的に追加")},
         QString::fromUtf8("iTunes に自動的に追加"), "iTunesAutomaticallyAddToItunesFolderFound"},
        {"the localized folder first", libraryFile(fileUrl(media)),
         {QString::fromUtf8("Automatisch zu iTunes hinzufügen"), "Automatically Add to iTunes.localized"},
         "Automatically Add to iTunes.localized", "iTunesAutomaticallyAddToItunesFolderFound"},
        {"no version is only logged", libraryFile(fileUrl(media), ""), {"Automatically Add to iTunes"},
         "Automatically Add to iTunes", "iTunesVersionNotFoundInXML"},
        {"no watched folder", libraryFile(fileUrl(media)), {"Other"}, "", "AddToiTunesDirectoryNotFound"},
        {"no music folder in the library", libraryFile(""), {"Automatically Add to iTunes"}, "",
         "iTunesLibraryXMLMissingMusicDirectory"},
        {"a music folder that does not exist", libraryFile(fileUrl(media + "/Gone")), {"Automatically Add to iTunes"}, "",
         "iTunesMusicDirectoryFromXMLNotFound"},
    };
    for (const Case& c : cases) {
        clear();
        writeFile(defaultLibrary(), c.library);
        for (const QString& folder : c.folders) ASSERT_TRUE(QDir().mkpath(media + "/" + folder));
        writeFile(home.path() + "/Intro.mp3", "tone");
        LibraryTest::RecordCatcher log;
        Api::iTunesMediaLib lib;
        Results results(lib);
        // Checked before any file is added: the event has to come from constructing the object.
        EXPECT_EQ(log.events(c.event).size(), 1u) << c.name;
        // A refusal shows at once in the return value. True says just that the request was taken
        // on, and how each file fared comes later with the signal.
        EXPECT_EQ(lib.addAudioFilesToLibrary({home.path() + "/Intro.mp3"}), !c.expected.isEmpty()) << c.name;
        if (c.expected.isEmpty()) {
            EXPECT_EQ(log.events("iTunesExportDirectoryNotFound").size(), 1u) << c.name;
            continue;
        }
        ASSERT_TRUE(processEventsUntil([&] { return !results.received.isEmpty(); })) << c.name;
        EXPECT_EQ(readFile(media + "/" + c.expected + "/Intro.mp3"), "tone") << c.name;
    }
    // The pool must be idle before the fixture removes the home folder, and the events still
    // queued are then handled inside this test.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(kWaitMs));
    application().processEvents();
}

TEST_F(iTunesMediaLibTest, EachOfTheSevenWatchedFolderNamesIsFoundAndTheEarlierWins) {
    const QString media = musicFolder() + "/iTunes/iTunes Media";
    const QStringList names = {
        "Automatically Add to iTunes.localized",          QString::fromUtf8("iTunes に自動的に追加"),
        QString::fromUtf8("Automatisch zu iTunes hinzufügen"), QString::fromUtf8("Ajouter automatiquement à iTunes"),
        QString::fromUtf8("Añadir automáticamente a iTunes"),  "Aggiungi automaticamente a iTunes",
        "Automatically Add to iTunes",
    };
    writeFile(home.path() + "/Intro.mp3", "tone");
    // From the last name alone to all seven: each time the earliest present name takes the file.
    for (int first = names.size() - 1; first >= 0; --first) {
        QDir(musicFolder()).removeRecursively();
        writeFile(defaultLibrary(), libraryFile(fileUrl(media)));
        // With first = 5 the folders are the last two names, and the file must land in names[5].
        // With first = 0 all seven exist and names[0] must win.
        for (int i = first; i < names.size(); ++i) ASSERT_TRUE(QDir().mkpath(media + "/" + names[i]));
        Api::iTunesMediaLib lib;
        Results results(lib);
        ASSERT_TRUE(lib.addAudioFilesToLibrary({home.path() + "/Intro.mp3"})) << names[first].toStdString();
        ASSERT_TRUE(processEventsUntil([&] { return !results.received.isEmpty(); }));
        EXPECT_EQ(readFile(media + "/" + names[first] + "/Intro.mp3"), "tone") << names[first].toStdString();
        // The next round deletes the music folder, so no copy may still be at work in it.
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(kWaitMs));
    }
}

TEST_F(iTunesMediaLibTest, ExportsReportOneResultPerFileInRequestOrder) {
    const QString watched = makeLibraryWithWatchedFolder();
    const QString sources = home.path() + "/Sources";
    writeFile(sources + "/Intro.mp3", "intro");
    writeFile(sources + "/Outro.mp3", "outro");
    writeFile(sources + "/Again.mp3", "again");
    writeFile(sources + "/b/Again.mp3", "another again");
    writeFile(watched + "/Outro.mp3", "outro");                 // already exported
    writeFile(watched + "/Again.mp3", "an unrelated file");     // another file took the name
    writeFile(watched + "/Again (2).mp3", "yet another file");  // ... and the next one
    struct Case {
        // The cases run in order on one watched folder that isn't cleared between them.
        // "Again.mp3" and "Again (2).mp3" are taken, so the first file becomes (3) and the second
        // (4); the third request equals the content of (3) and adds nothing. The later request for
        // "Intro.mp3" meets the copy made by the first case.
        const char* name;
        QStringList files;
        QVariantList expected;
        QMap<QString, QByteArray> watchedAfter;  // file name -> content
    } const cases[] = {
        {"a new file is copied", {sources + "/Intro.mp3"}, {exportResult(sources + "/Intro.mp3", true)},
         {{"Intro.mp3", "intro"}}},
        {"the same file already there is not copied again", {sources + "/Outro.mp3"}, {exportResult(sources + "/Outro.mp3", true)},
         {{"Outro.mp3", "outro"}}},
        {"a different file of the same name is copied under a free name",
         {sources + "/Again.mp3", sources + "/b/Again.mp3", sources + "/Again.mp3"},
         {exportResult(sources + "/Again.mp3", true), exportResult(sources + "/b/Again.mp3", true), exportResult(sources + "/Again.mp3", true)},
         {{"Again.mp3", "an unrelated file"}, {"Again (2).mp3", "yet another file"}, {"Again (3).mp3", "again"},
          {"Again (4).mp3", "another again"}}},
        {"a missing file fails alone",
         {sources + "/Missing.mp3", sources + "/Intro.mp3"},
         {exportResult(sources + "/Missing.mp3", false), exportResult(sources + "/Intro.mp3", true)},
         {}},
        {"a folder is not a file", {sources + "/b"}, {exportResult(sources + "/b", false)}, {}},
        {"an empty request", {}, {}, {}},
    };
    for (const Case& c : cases) {
        LibraryTest::RecordCatcher log;
        Api::iTunesMediaLib lib;
        Results results(lib);
        ASSERT_TRUE(lib.addAudioFilesToLibrary(c.files)) << c.name;
        // The empty request also has to send a signal, with an empty list, or this wait would run
        // out.
        ASSERT_TRUE(processEventsUntil([&] { return !results.received.isEmpty(); })) << c.name;
        // The first signal ends the wait above. Letting the pool finish and handling the events
        // once more gives a surplus signal the chance to arrive before they are counted.
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(kWaitMs));
        application().processEvents();
        ASSERT_EQ(results.received.size(), 1) << c.name << ": one signal per request";
        EXPECT_EQ(results.received[0].toList(), c.expected) << c.name;
        for (auto it = c.watchedAfter.begin(); it != c.watchedAfter.end(); ++it)
            EXPECT_EQ(readFile(watched + "/" + it.key()), it.value()) << c.name << ": " << it.key().toStdString();
    }
    // Intro, Outro and the four Again files make six. The loop above looks just at the names it
    // was given, so this count is what catches an extra copy.
    EXPECT_EQ(QDir(watched).entryList(QDir::Files).size(), 6) << QDir(watched).entryList().join(", ").toStdString();
}

TEST_F(iTunesMediaLibTest, ACopyFailureIsLoggedWithItsCodeAndFailsThatFile) {
    const QString watched = makeLibraryWithWatchedFolder();
    writeFile(home.path() + "/Full.mp3", "full");
    writeFile(home.path() + "/Fits.mp3", "fits");
    // Starts from the sources in force and replaces one member, so the other facts stay as they
    // were.
    Win32::FactSources sources = Win32::factSources();
    // Gives an error code to make a copy fail, or nothing to let it go ahead. Matching by source
    // name hits one file of the request, which shows that the next is still copied.
    sources.fileCopyFault = [](const std::wstring& source, const std::wstring&) -> std::optional<DWORD> {
        if (source.find(L"Full.mp3") != std::wstring::npos) return ERROR_DISK_FULL;
        return std::nullopt;
    };
    Win32::ScopedFactSources fault(sources);
    LibraryTest::RecordCatcher log;
    Api::iTunesMediaLib lib;
    Results results(lib);
    ASSERT_TRUE(lib.addAudioFilesToLibrary({home.path() + "/Full.mp3", home.path() + "/Fits.mp3"}));
    ASSERT_TRUE(processEventsUntil([&] { return !results.received.isEmpty(); }));
    EXPECT_EQ(results.received[0].toList(),
              (QVariantList{exportResult(home.path() + "/Full.mp3", false), exportResult(home.path() + "/Fits.mp3", true)}));
    const auto failures = log.events("itunesExportWinCopyFailed");
    ASSERT_EQ(failures.size(), 1u);
    // 112 is the value of ERROR_DISK_FULL, written out so that the number in the log is pinned.
    EXPECT_EQ(failures[0].metadata().value("errorCode").toUInt(), 112u);
    // Two separate events whose names differ only in the case of the "t". Both are expected once,
    // so neither spelling can be merged into the other without changing this test.
    EXPECT_EQ(log.events("itunesExportCopyFailed").size(), 1u);
    EXPECT_EQ(log.events("iTunesExportCopyFailed").size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(watched + "/Full.mp3"));
    // The copies consult the replaced sources, so the pool has to finish before they are put back
    // at the end of the scope.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(kWaitMs));
}

TEST_F(iTunesMediaLibTest, ConcurrentExportsOfOneNameKeepEveryFile) {
    const QString watched = makeLibraryWithWatchedFolder();
    // Gives "/0/Intro.mp3" with "take 0" up to "/3/Intro.mp3" with "take 3": the same name each
    // time, but different content.
    for (int i = 0; i < 4; ++i) writeFile(home.path() + QString("/%1/Intro.mp3").arg(i), QByteArray("take ") + char('0' + i));
    Api::iTunesMediaLib lib;
    Results results(lib);
    // Four different files of one name, and the first asked for twice, at once.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(lib.addAudioFilesToLibrary({home.path() + QString("/%1/Intro.mp3").arg(i)}));
    ASSERT_TRUE(lib.addAudioFilesToLibrary({home.path() + "/0/Intro.mp3"}));
    ASSERT_TRUE(processEventsUntil([&] { return results.received.size() == 5; }));
    // The requests may finish in any order, so the success of each is checked and not its place in
    // the list.
    for (const QVariant& request : results.received) EXPECT_TRUE(request.toList()[0].toMap()["successful"].toBool());
    QSet<QByteArray> contents;
    for (const QString& name : QDir(watched).entryList(QDir::Files)) contents.insert(readFile(watched + "/" + name));
    EXPECT_EQ(contents, (QSet<QByteArray>{"take 0", "take 1", "take 2", "take 3"}));
    // The set folds equal contents together and would hide a second copy of "take 0". The count
    // shows that the repeated request added no file, even when it ran beside the first one.
    EXPECT_EQ(QDir(watched).entryList(QDir::Files).size(), 4);
}

TEST_F(iTunesMediaLibTest, DestroyingTheObjectDuringAnExportDropsItsResults) {
    const QString watched = makeLibraryWithWatchedFolder();
    writeFile(home.path() + "/Slow.mp3", "slow");
    writeFile(home.path() + "/Quick.mp3", "quick");
    // The first copy is held until the test lets it go.
    std::mutex mutex;
    std::condition_variable changed;
    // Both flags are read and written under the mutex: copying tells the test that the worker has
    // arrived, release lets the worker go on.
    bool copying = false;
    bool release = false;
    Win32::FactSources sources = Win32::factSources();
    sources.fileCopyFault = [&](const std::wstring& source, const std::wstring&) -> std::optional<DWORD> {
        // The fault stays in place for the whole test, so other files, such as "Quick.mp3" further
        // down, must pass straight through.
        if (source.find(L"Slow.mp3") == std::wstring::npos) return std::nullopt;
        std::unique_lock<std::mutex> lock(mutex);
        copying = true;
        changed.notify_all();
        // Waiting gives up the lock, which lets the test see the first flag and set the second.
        // The time limit turns a missed release into a failure and not a hang.
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return release; }))
            << "the test never released the copy";
        return std::nullopt;
    };
    Win32::ScopedFactSources hold(sources);
    // Counts signals from both library objects below. It is declared outside their scopes because
    // the lambdas hold a reference to it.
    int delivered = 0;
    {
        auto lib = std::make_unique<Api::iTunesMediaLib>();
        QObject::connect(lib.get(), &Api::iTunesMediaLib::exportToiTunesResults, [&] { ++delivered; });
        ASSERT_TRUE(lib->addAudioFilesToLibrary({home.path() + "/Slow.mp3"}));
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Without this wait the object could be gone before the copy had begun, and the test
            // would no longer cover a running export.
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return copying; }))
                << "the export never started copying";
        }
        // The release comes after this line, so a destructor that waited for the copy would block
        // until the worker's time limit and fail the test. Destruction therefore must not wait for
        // running exports.
        lib.reset();  // while the copy runs
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    }
    // First the worker has to end, then events are handled: in the other order, a result posted
    // late could be missed and the count would prove nothing.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(kWaitMs));
    application().processEvents();
    EXPECT_EQ(readFile(watched + "/Slow.mp3"), "slow") << "the copy itself completes";

    // Results already queued when the object goes are dropped too.
    {
        Api::iTunesMediaLib lib;
        QObject::connect(&lib, &Api::iTunesMediaLib::exportToiTunesResults, [&] { ++delivered; });
        ASSERT_TRUE(lib.addAudioFilesToLibrary({home.path() + "/Quick.mp3"}));
        // Waits for the pool without handling events, so the finished result is still undelivered
        // when the scope ends and destroys the object. Waiting with processEventsUntil would
        // deliver it and defeat the case.
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(kWaitMs));
    }
    application().processEvents();
    EXPECT_EQ(delivered, 0);
}

// The key's presence under the media clients decides, in any case of letters, and no values are
// written to it. A missing key is logged once for each call.
TEST(iTunesMediaLib, IsAvailableWhenRegisteredAsAMediaClient) {
    struct Case {
        const char* name;
        QStringList clients;
        bool available;
    } const cases[] = {
        {"no media clients", {}, false},
        {"registered", {"Quaver Player", "iTunes"}, true},
        {"registered in another case", {"ITUNES"}, true},
        {"another client only", {"Quaver Player"}, false},
    };
    for (const Case& c : cases) {
        // A new set of keys for each case, so a client registered by one case doesn't count in the
        // next.
        Win32::ScopedMachineKeys keys;
        for (const QString& client : c.clients) keys.addKey((QString("SOFTWARE\\Clients\\Media\\") + client).toStdWString());
        LibraryTest::RecordCatcher log;
        EXPECT_EQ(Api::iTunesMediaLib::isAvailable(), c.available) << c.name;
        EXPECT_EQ(log.events("iTunesNotRegisteredAsMediaClientInRegistry").size(), c.available ? 0u : 1u) << c.name;
    }
}

TEST(iTunesMediaLib, OffersItsExportToThePageByName) {
    // Constructing the library object searches the user's folders, so the test gives it a home of
    // its own.
    Fixture::TempHome home;
    Api::iTunesMediaLib lib;
    EXPECT_EQ(lib.objectName(), "iTunes");
    const QMetaObject* meta = lib.metaObject();
    EXPECT_STREQ(meta->className(), "Vorlyn::Api::iTunesMediaLib");
    // Subtracting the offset leaves out the methods inherited from QObject. Any new signal, slot
    // or invokable method changes this count, and so does a default argument, for which moc lists
    // a second, shorter form.
    ASSERT_EQ(meta->methodCount() - meta->methodOffset(), 2);
    // Signals come first in moc's table, which is why the signal is at the offset and the callable
    // method after it. The signatures are compared as text, so a changed parameter type fails here
    // even if the C++ callers still compile.
    EXPECT_EQ(meta->method(meta->methodOffset()).methodSignature(), "exportToiTunesResults(QVariantList)");
    EXPECT_EQ(meta->method(meta->methodOffset()).methodType(), QMetaMethod::Signal);
    EXPECT_EQ(meta->method(meta->methodOffset() + 1).methodSignature(), "addAudioFilesToLibrary(QStringList)");
    EXPECT_EQ(meta->method(meta->methodOffset() + 1).parameterNames(), QList<QByteArray>{"filePaths"});
}
