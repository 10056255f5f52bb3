/*
 * Works out the per-user paths once, makes the folders and then hands the paths out. Everything
 * passes through one global without a lock: InitStorageLocations fills it and the getters only
 * read it. ProbeDataFolder takes the data path from that global, so it has to follow a successful
 * InitStorageLocations.
 */
#include "Util/src/Storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Util/src/LogStream.h"

namespace Vorlyn {
namespace Storage {

namespace {

// The paths nest: the caches, local storage and downloads lie under `data`, while `data`, logs,
// crash dumps and the updater lie under `appData`. Only `music` is outside that tree.
struct Locations {
    QString appData, data, music, artworkCache, lyricsCache, artworkCacheStaging, localStorage, logs,
        appCache, crashDump, tempDownload, streamingCache, updater;
};

// Written once before other threads start, read-only afterwards.
Locations g_locations;
// The system error every folder made fails with; 0: none. Set before the folders are made.
int g_folderFault = 0;

QString join(const QString& parent, const char* child) {
    return parent + QLatin1Char('/') + QLatin1String(child);
}

// Makes `path` with its missing parents; false with the system's reason when it cannot.
bool makePath(const QString& path, QString* reason) {
    // Starting from the set fault lets one error code serve both cases: with EACCES the file
    // system is not touched and the reason reads as for a real refusal. With 0 the folders are
    // really made.
    std::error_code error(g_folderFault, std::generic_category());
    if (!error)
        std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    // Success is judged by the error code, since create_directories also returns false for a
    // folder that is already there, which is no failure here.
    if (!error)
        return true;
    if (reason)
        *reason = QString::fromLocal8Bit(error.message().c_str());
    return false;
}

// Only picks a path; neither branch creates the folder, so the new one may not exist when this
// returns.
QString chooseMusicLocation(const QString& musicBase) {
    const QDir base(musicBase);
    // Earlier versions of the product kept the user's music under its old name; keep using it.
    // Only a folder of that name is it: a file of that name could hold no music.
    if (QFileInfo(base, QStringLiteral("Tarsek MP3")).isDir()) {
        const QString old = base.absoluteFilePath(QStringLiteral("Tarsek MP3"));
        VORLYN_LOG(Logging::Warning, "VorlynStorage")
            .setEventName(QStringLiteral("usingOldMusicDirectory"))
            .addMetadata(QStringLiteral("oldDirectory"), old);
        return old;
    }
    const QString fresh = base.absoluteFilePath(QStringLiteral("Tarsek Music"));
    VORLYN_LOG(Logging::Warning, "VorlynStorage")
        .setEventName(QStringLiteral("rebrandToNewMusicDirectory"))
        .addMetadata(QStringLiteral("newDirectory"), fresh);
    return fresh;
}

}  // namespace

void FailFolderCreationWith(int error) { g_folderFault = error; }

QString GetUserDataBaseLocation() {
    // No application object names the program yet, so this is the bare per-user data folder.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

bool InitStorageLocations(QString* failedFolder, QString* reason) {
    // Filled as a local and published in one assignment. With a base of "/d", the staging path
    // grows to "/d/Tarsek Music/Data/Artwork Cache/tmp".
    Locations l;
    const QString dataBase = GetUserDataBaseLocation();
    l.appData = join(dataBase, "Tarsek Music");
    l.data = join(l.appData, "Data");
    l.music = chooseMusicLocation(QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
    l.artworkCache = join(l.data, "Artwork Cache");
    l.lyricsCache = join(l.data, "Dovren Cache");
    l.artworkCacheStaging = join(l.artworkCache, "tmp");
    l.localStorage = join(l.data, "Local Storage");
    l.logs = join(l.appData, "Logs");
    l.appCache = join(l.data, "App Cache");
    l.crashDump = join(l.appData, "Crash Dumps");
    l.tempDownload = join(l.data, "Download");
    l.streamingCache = join(l.data, "Streaming Cache");
    l.updater = join(l.appData, "Updater");
    // Published before any folder is made, so the getters answer with full paths even when
    // creation fails below.
    g_locations = l;

    // The rows hold references into `l`, which must outlive the array. `appData` needs no row
    // because it is made as the parent of `data`; the music and updater folders are not made here.
    const struct {
        const QString& path;
        const char* failureEvent;
    } folders[] = {
        {l.data, "CouldNotCreateDataDirectory"},
        {l.artworkCache, "CouldNotCreateArtworkCacheDirectory"},
        {l.lyricsCache, "CouldNotCreateLyricsCacheDirectory"},
        {l.artworkCacheStaging, "CouldNotCreateArtworkCacheStagingDirectory"},
        {l.localStorage, "CouldNotCreateLocalStorageDirectory"},
        {l.logs, "CouldNotCreateLogsDirectory"},
        {l.appCache, "CouldNotCreateAppCacheDirectory"},
        {l.crashDump, "CouldNotCreateCrashDumpDirectory"},
        {l.tempDownload, "CouldNotCreateTempDownloadDirectory"},
        {l.streamingCache, "CouldNotCreateStreamingCacheDirectory"},
    };
    for (const auto& folder : folders) {
        if (!makePath(folder.path, reason)) {
            VORLYN_LOG(Logging::Error, "VorlynStorage").setEventName(QLatin1String(folder.failureEvent));
            // This names the row's folder even when one of its parents was what failed: an
            // application folder that cannot be made is reported as the data folder.
            if (failedFolder)
                *failedFolder = folder.path;
            return false;
        }
    }
    return true;
}

bool ProbeDataFolder(QString* reason) {
    // Ours: what a start writes before anything else could tell (logs, the store's journal).
    constexpr off_t kProbeBytes = 256 * 1024;
    // mkstemp overwrites the six X characters in place, so this has to be a writable buffer, and
    // afterwards it holds the real name for unlink.
    QByteArray path = QFile::encodeName(g_locations.data + QStringLiteral("/.write-probe-XXXXXX"));
    int error = 0;
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        error = errno;
    } else {
        // With its name gone the file lives only as long as the descriptor, so nothing is left
        // behind even if the program dies before close.
        unlink(path.constData());
        // Reserves real blocks, 262144 bytes, so a full disk shows up here; merely setting the
        // length could succeed without any room. The error is the return value, not errno.
        error = posix_fallocate(fd, 0, kProbeBytes);
        close(fd);
    }
    if (!error)
        return true;
    VORLYN_LOG(Logging::Error, "VorlynStorage")
        .setEventName(QStringLiteral("CouldNotWriteDataDirectory"))
        .addMetadata(QStringLiteral("reason"), QString::fromLocal8Bit(std::strerror(error)));
    if (reason)
        *reason = QString::fromLocal8Bit(std::strerror(error));
    return false;
}

// The getters take no lock, so running InitStorageLocations again while other threads read would
// be a data race.
QString GetAppDataLocation() { return g_locations.appData; }
QString GetDataLocation() { return g_locations.data; }
QString GetMusicLocation() { return g_locations.music; }
QString GetArtworkCacheLocation() { return g_locations.artworkCache; }
QString GetLyricsCacheLocation() { return g_locations.lyricsCache; }
QString GetArtworkCacheStagingLocation() { return g_locations.artworkCacheStaging; }
QString GetLocalStorageLocation() { return g_locations.localStorage; }
QString GetLogsLocation() { return g_locations.logs; }
QString GetAppCacheLocation() { return g_locations.appCache; }
QString GetCrashDumpLocation() { return g_locations.crashDump; }
QString GetTempDownloadLocation() { return g_locations.tempDownload; }
QString GetStreamingCacheLocation() { return g_locations.streamingCache; }
QString GetUpdaterLocation() { return g_locations.updater; }

}  // namespace Storage
}  // namespace Vorlyn
