// The scanners' entry to the parsers: the parser chosen by extension, the picture staged and taken
// out of the map, the defaults of a file whose tags cannot be used.
#include <gtest/gtest.h>

#include <QDir>

#include "LibraryTestSupport.h"
#include "Util/TempHomeAndLogLines.h"
#include "Util/src/Storage.h"
#include "library/MediaParserManager.h"

using namespace Vorlyn;

namespace {

// Parses copies placed in a folder under a temporary home. Storage has to be set up first, because
// the staging folder that stagedFiles() lists comes from it.
class MediaParserManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Storage::InitStorageLocations());
        folder = home.path() + "/tracks";
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    QStringList stagedFiles() const {
        // Sub-folders are left out, and the home is new for each test, so the count covers just
        // the pictures this test staged.
        return QDir(Storage::GetArtworkCacheStagingLocation()).entryList(QDir::Files, QDir::Name);
    }

    Fixture::TempHome home;
    // Members are destroyed in reverse order, so the engine's threads stop before the temporary
    // home is taken away.
    LibraryTest::EngineThreads engine;
    QString folder;
};

}  // namespace

TEST_F(MediaParserManagerTest, PicksTheParserByExtensionAndNeverLeavesAFileDeferredWithoutOne) {
    struct Case {
        const char* name;
        QString fileName;
        bool parsed;
        QString missingExt;  // the "ext" of "mediaParserNotFound"; null when a parser was found
    } const cases[] = {
        {"an upper-case extension", "Track.MP3", true, QString()},
        {"a second extension", "Track.mp3.tmp", false, "tmp"},
        {"no extension", "README", false, ""},
    };
    for (const Case& c : cases) {
        // All three names hold the same MP3 bytes, so a different outcome can come only from the
        // name.
        const QString path = LibraryTest::copyFixture("v24.mp3", folder, c.fileName);
        ASSERT_FALSE(path.isEmpty()) << c.name;
        MediaParserManager manager;
        QVariantMap map;
        // Starts as true so that a Parse which forgets to write the flag fails the check below.
        bool deferred = true;
        LibraryTest::RecordCatcher log;
        EXPECT_EQ(manager.Parse(path, nullptr, map, &deferred), c.parsed) << c.name;
        EXPECT_FALSE(deferred) << c.name;
        const auto missing = log.events("mediaParserNotFound");
        // A null QString means no event is expected. README expects the event with an empty but
        // non-null extension, which is why isNull() is tested here and not isEmpty().
        ASSERT_EQ(missing.size(), c.missingExt.isNull() ? 0u : 1u) << c.name;
        if (!missing.empty()) {
            EXPECT_EQ(missing[0].metadata().value("ext").toString(), c.missingExt) << c.name;
            EXPECT_EQ(missing[0].level(), Logging::Error) << c.name;
            EXPECT_TRUE(map.isEmpty()) << c.name;
        } else {
            EXPECT_FALSE(map.value("title").toString().isEmpty()) << c.name;
        }
        QFile::remove(path);
    }
}

// ".aac" names AAC in ADTS frames and AAC in an MP4 file alike: the content decides which parser
// reads it, so an MP4 file named ".aac" is read as it was before ADTS files had a parser.
TEST_F(MediaParserManagerTest, AnAacFileIsReadAsWhatItsBytesAre) {
    const struct {
        const char* fixture;
        bool parsed;
        int seconds;
    } cases[] = {
        {"aac.m4a", true, 1},       // MP4
        {"tone.aac", true, 1},      // ADTS after an ID3v2 tag
        {"notaudio.mp3", false, 0}, // neither: no track
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QString path = LibraryTest::copyFixture(c.fixture, folder, "Track.aac");
        ASSERT_FALSE(path.isEmpty());
        MediaParserManager manager;
        QVariantMap map;
        bool deferred = true;
        EXPECT_EQ(manager.Parse(path, nullptr, map, &deferred), c.parsed);
        EXPECT_FALSE(deferred);
        // The duration is in milliseconds, 1 second giving 1000. A refused file still gets the
        // key, with 0.
        EXPECT_EQ(map.value("duration"), QVariant(c.seconds * 1000));
        if (c.parsed) {
            EXPECT_EQ(map.value("title"), QVariant(QStringLiteral("Harbour of Wires")));
            EXPECT_EQ(map.value("trackNumber"), QVariant::fromValue(3u));
            EXPECT_EQ(map.value("objectType"), QVariant(QStringLiteral("AUDIO")));
        }
        // Every case copies to "Track.aac" and QFile::copy does not overwrite, so a file left
        // behind would make the next copy fail.
        QFile::remove(path);
    }
}

TEST_F(MediaParserManagerTest, StagesTheTagsPictureAndTakesItOutOfTheMap) {
    const QString path = LibraryTest::copyFixture("v23.mp3", folder, "Pictured.mp3");
    MediaParserManager manager;
    QVariantMap map;
    bool deferred = false;
    ASSERT_TRUE(manager.Parse(path, nullptr, map, &deferred));
    EXPECT_FALSE(map.contains("albumArt"));
    EXPECT_FALSE(map.contains("albumArtType"));
    // The picture has moved from the map to the staging folder, which was empty when the test
    // began.
    EXPECT_EQ(stagedFiles().size(), 1) << stagedFiles().join(", ").toStdString();

    // Re-read for a library's record: the picture is staged once per album and never kept.
    QVariantMap record{{"path", path}, {"artist", map.value("artist")}, {"albumArtist", map.value("albumArtist")},
                       {"album", map.value("album")}};
    // The record carries the artist, album artist and album of the first parse, so it names the
    // same album and the count of staged files stays at 1. The disc number was not in the record
    // and shows that the re-read took place.
    manager.ProcessMediaFields(record, path, {"albumArt", "diskNumber"});
    EXPECT_FALSE(record.contains("albumArt"));
    EXPECT_FALSE(record.contains("albumArtType"));
    EXPECT_TRUE(record.contains("diskNumber"));
    EXPECT_EQ(stagedFiles().size(), 1);
}

TEST_F(MediaParserManagerTest, APictureWithoutItsTypeIsDroppedUnstaged) {
    const QString path = LibraryTest::copyFixture("untagged.mp3", folder, "Plain.mp3");
    MediaParserManager manager;
    QVariantMap record{{"path", path}, {"artist", "Orla Quenby"}, {"album", "Harbour"}, {"albumArt", QByteArray("\xFF\xD8")}};
    // Just the disc number is asked for, so nothing supplies the missing type: the two bytes must
    // leave the record without a file being written.
    manager.ProcessMediaFields(record, path, {"diskNumber"});
    EXPECT_FALSE(record.contains("albumArt"));
    EXPECT_FALSE(record.contains("albumArtType"));
    EXPECT_TRUE(stagedFiles().isEmpty());
}

// "01.intro.mp3" gives the title "01", since the name is cut at the first dot and not at the
// extension. A title already there is kept, and without a parser the map gets no title and the
// call returns false.
TEST_F(MediaParserManagerTest, DefaultsNameAFileUpToItsFirstDot) {
    struct Case {
        const char* name;
        QString fileName;
        QVariantMap map;
        bool filled;
        QString title;
    } const cases[] = {
        {"an empty title", "01.intro.mp3", {{"title", ""}}, true, "01"},
        {"a title kept", "02.outro.mp3", {{"title", "Harbour Lights"}}, true, "Harbour Lights"},
        {"no parser", "03.notes.txt", {}, false, ""},
    };
    for (const Case& c : cases) {
        const QString path = LibraryTest::copyFixture("untagged.mp3", folder, c.fileName);
        QVariantMap map = c.map;
        // The path in the map is the one thing that tells the call which file to describe.
        map.insert("path", path);
        MediaParserManager manager;
        EXPECT_EQ(manager.ParseWithUknownMetaData(map), c.filled) << c.name;
        EXPECT_EQ(map.value("title").toString(), c.title) << c.name;
        if (c.filled) {
            EXPECT_EQ(map.value("size").toLongLong(), QFileInfo(path).size()) << c.name;
            EXPECT_TRUE(map.contains("duration")) << c.name;
        }
    }
}
