#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "TempHomeAndLogLines.h"
#include "Util/src/Storage.h"

using namespace Vorlyn;

namespace {

using Getter = QString (*)();

TEST(Storage, GettersAreEmptyBeforeInitialisation) {
    // In a child process of its own: other tests of this binary initialise the paths.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool empty = true;
            for (Getter get : {Storage::GetAppDataLocation, Storage::GetDataLocation, Storage::GetMusicLocation,
                               Storage::GetLogsLocation, Storage::GetUpdaterLocation, Storage::GetStreamingCacheLocation})
                empty = empty && get().isEmpty();
            std::exit(empty ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Storage, CreatesTheFoldersUnderTheApplicationFolder) {
    Fixture::TempHome home;
    ASSERT_TRUE(Storage::InitStorageLocations());
    const QString app = home.appFolder();
    const struct {
        Getter get;
        QString path;
        bool created;
    } cases[] = {
        {Storage::GetAppDataLocation, app, true},
        {Storage::GetDataLocation, app + "/Data", true},
        {Storage::GetArtworkCacheLocation, app + "/Data/Artwork Cache", true},
        {Storage::GetLyricsCacheLocation, app + "/Data/Dovren Cache", true},
        {Storage::GetArtworkCacheStagingLocation, app + "/Data/Artwork Cache/tmp", true},
        {Storage::GetLocalStorageLocation, app + "/Data/Local Storage", true},
        {Storage::GetLogsLocation, app + "/Logs", true},
        {Storage::GetAppCacheLocation, app + "/Data/App Cache", true},
        {Storage::GetCrashDumpLocation, app + "/Crash Dumps", true},
        {Storage::GetTempDownloadLocation, app + "/Data/Download", true},
        {Storage::GetStreamingCacheLocation, app + "/Data/Streaming Cache", true},
        {Storage::GetUpdaterLocation, app + "/Updater", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.get(), c.path);
        EXPECT_EQ(QDir(c.path).exists(), c.created) << c.path.toStdString();
    }
}

TEST(Storage, PrefersTheOldMusicFolderWhenItExists) {
    enum Old { None, Folder, File };
    const struct {
        Old old;
        bool newExists;
        const char* expected;
        const char* event;
    } cases[] = {
        {Folder, true, "Tarsek MP3", "usingOldMusicDirectory"},
        {Folder, false, "Tarsek MP3", "usingOldMusicDirectory"},
        {None, true, "Tarsek Music", "rebrandToNewMusicDirectory"},
        {None, false, "Tarsek Music", "rebrandToNewMusicDirectory"},
        // Only a folder of that name is the old music folder; a file of that name is not.
        {File, false, "Tarsek Music", "rebrandToNewMusicDirectory"},
    };
    for (const auto& c : cases) {
        Fixture::TempHome home;
        const QString music = home.path() + "/Music";
        if (c.old == Folder) QDir().mkpath(music + "/Tarsek MP3");
        if (c.old == File) {
            QDir().mkpath(music);
            QFile(music + "/Tarsek MP3").open(QIODevice::WriteOnly);
        }
        if (c.newExists) QDir().mkpath(music + "/Tarsek Music");
        Fixture::LineCatcher catcher;
        ASSERT_TRUE(Storage::InitStorageLocations());
        EXPECT_EQ(Storage::GetMusicLocation(), music + "/" + c.expected);
        EXPECT_TRUE(catcher.any(QString(" : W VorlynStorage : ") + c.event + " : ")) << catcher.lines.join('\n').toStdString();
        // The music folder is only named, never made.
        EXPECT_EQ(QDir(Storage::GetMusicLocation()).exists(), c.old == Folder || c.newExists);
    }
}

TEST(Storage, StopsAtTheFirstFolderThatCannotBeCreated) {
    const struct {
        const char* blocked;  // a file stands where this folder should be
        const char* event;
        QStringList madeBefore;
        QStringList notTried;
    } cases[] = {
        {"Data", "CouldNotCreateDataDirectory", {}, {"Logs", "Crash Dumps"}},
        {"Data/Local Storage", "CouldNotCreateLocalStorageDirectory",
         {"Data/Artwork Cache/tmp", "Data/Dovren Cache"}, {"Logs", "Data/App Cache", "Data/Streaming Cache"}},
        {"Logs", "CouldNotCreateLogsDirectory", {"Data/Local Storage"}, {"Data/App Cache", "Crash Dumps"}},
        {"Data/Streaming Cache", "CouldNotCreateStreamingCacheDirectory", {"Crash Dumps", "Data/Download"}, {}},
    };
    for (const auto& c : cases) {
        Fixture::TempHome home;
        const QString app = home.appFolder();
        const QString blocked = app + "/" + c.blocked;
        QDir().mkpath(QFileInfo(blocked).path());
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();

        Fixture::LineCatcher catcher;
        QString failed;
        QString reason;
        EXPECT_FALSE(Storage::InitStorageLocations(&failed, &reason));
        EXPECT_TRUE(catcher.any(QString(" : E VorlynStorage : ") + c.event + " : ")) << c.event;
        EXPECT_EQ(failed, blocked) << c.event;
        EXPECT_EQ(reason, "Not a directory") << c.event;
        for (const QString& made : c.madeBefore)
            EXPECT_TRUE(QDir(app + "/" + made).exists()) << made.toStdString();
        for (const QString& skipped : c.notTried)
            EXPECT_FALSE(QDir(app + "/" + skipped).exists()) << skipped.toStdString();
    }
}

}  // namespace
