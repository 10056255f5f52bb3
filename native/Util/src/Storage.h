#pragma once
// The per-user folders of the program: one application folder in the user's data area (logs, crash
// dumps, caches, the key-value store) and one music folder in the user's music folder.
// Thread: InitStorageLocations runs once on the main thread before other threads start; the getters
// return copies and may be called from any thread afterwards. Before it has run they return "".

#include <QString>

namespace Vorlyn {
namespace Storage {

// Computes all paths and creates the ten folders that must exist, in a fixed order. At the first
// folder that cannot be made it logs that folder's event, names it in `failedFolder` and the
// system's reason ("Permission denied", "No space left on device", ...) in `reason` (each when
// given) and returns false without trying the rest.
bool InitStorageLocations(QString* failedFolder = nullptr, QString* reason = nullptr);

// Whether the data folder, once made, takes a file of some room (a probe file given the room and
// removed at once): folders in place may still be unwritable (a full disk, a file system mounted
// read-only, a folder the user may not write). Otherwise logs "CouldNotWriteDataDirectory", says
// the system's reason in `reason` (when given) and returns false. On the main thread.
bool ProbeDataFolder(QString* reason = nullptr);

// From now on every folder InitStorageLocations makes fails with the system error `error` (EACCES: a
// profile the user may not write, ENOSPC: a full disk); 0 lets them be made again. For tests of a
// profile that cannot be written. Call it before InitStorageLocations, on the main thread.
void FailFolderCreationWith(int error);

// The user's own data folder, which holds the application folder; known before
// InitStorageLocations has run and whether or not it exists yet.
QString GetUserDataBaseLocation();

QString GetAppDataLocation();
QString GetDataLocation();
QString GetMusicLocation();
QString GetArtworkCacheLocation();
QString GetLyricsCacheLocation();
QString GetArtworkCacheStagingLocation();
QString GetLocalStorageLocation();
QString GetLogsLocation();
QString GetAppCacheLocation();
QString GetCrashDumpLocation();
QString GetTempDownloadLocation();
QString GetStreamingCacheLocation();
QString GetUpdaterLocation();

}  // namespace Storage
}  // namespace Vorlyn
