/*
 * Locates the iTunes library file and its watched folder at construction, then exports files by
 * copying them into that folder. The constructor stores both paths once; addAudioFilesToLibrary
 * hands a copy of the folder and the file list to a pool thread, which never touches the object
 * itself. Results travel back through the relay, which the destructor detaches. Choosing a name
 * and copying under it happen under one process-wide mutex, so parallel requests take turns file
 * by file.
 */
#include "library/iTunesMediaLib.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>
#include <QVariantMap>

#include <mutex>
#include <string>

#include "Util/src/FileSystemUtility.h"
#include "Util/src/LogStream.h"
#include "Util/src/MachineSettings.h"
#include "library/iTunesExportRelay.h"
#include "library/iTunesLibraryXMLParser.h"
#include "library/iTunesPrefsXMLParser.h"
#include "platform/win32/base/LastError.h"
#include "platform/win32/system/Files.h"

namespace Vorlyn::Api {

namespace {

// The names iTunes gives its watched folder, by language, in the order they are tried.
const char* const kWatchedFolderNames[] = {
    "Automatically Add to iTunes.localized",
    "iTunes に自動的に追加",
    "Automatisch zu iTunes hinzufügen",
    "Ajouter automatiquement à iTunes",
    "Añadir automáticamente a iTunes",
    "Aggiungi automaticamente a iTunes",
    "Automatically Add to iTunes",
};

const char kMediaClientsKey[] = "SOFTWARE\\Clients\\Media";

// More files of one name than anyone keeps; past it the export fails rather than search on.
constexpr int kMaxNameTries = 1000;

// Exports choose a target name and copy under it one at a time, so two exports of one name (or
// one file asked for twice) never take the same free name.
std::mutex g_exportMutex;

// The name of the `number`th file of `name` in the folder: the name itself, then "Intro (2).mp3", ...
QString numberedName(const QFileInfo& name, int number) {
    if (number == 1)
        return name.fileName();
    // Only the last suffix is split off, so "a.b.mp3" as number 2 becomes "a.b (2).mp3", and
    // "Intro" without a suffix becomes "Intro (2)".
    const QString suffix = name.suffix();
    const QString numbered = name.completeBaseName() + QStringLiteral(" (%1)").arg(number);
    return suffix.isEmpty() ? numbered : numbered + QLatin1Char('.') + suffix;
}

// Puts `source` into the watched folder: true when a file of the same content is there afterwards.
bool exportToFolder(const QFileInfo& source, const QString& exportFolder) {
    const QString sourcePath = source.absoluteFilePath();
    // Taken before the lock, so hashing a large source does not hold up other exports. An empty
    // fingerprint matches nothing below; the file can then only be exported under a free name.
    const QString fingerprint = FileSystemUtility::GetFileHash(sourcePath);
    // Held over the existence check, the comparison and the copy. A second export of the same name
    // therefore sees the first one's finished copy: with equal content it counts as exported, with
    // other content it moves on to "(2)".
    std::lock_guard<std::mutex> lock(g_exportMutex);
    for (int number = 1; number <= kMaxNameTries; ++number) {
        const QString target = exportFolder + QLatin1Char('/') + numberedName(source, number);
        const QFileInfo existing(target);
        if (!existing.exists()) {
            if (number > 1) {
                VORLYN_LOG(Logging::Info, "iTunesMediaLib").setEventName(QStringLiteral("itunesExportFileNameTaken"))
                    << "iTunes Export: Another file has this name in the Automatically Add to iTunes directory; copying as: "
                    << existing.fileName();
            }
            // exportCopyFile replaces an existing target, so the test for a free name has to come
            // first and under the same lock. A failed copy ends the search, and no further name is
            // tried.
            const bool copied = exportCopyFile(sourcePath, existing.absoluteFilePath());
            if (!copied) {
                VORLYN_LOG(Logging::Warning, "iTunesMediaLib").setEventName(QStringLiteral("itunesExportCopyFailed"))
                    << "Failure copying file: " << source.filePath() << " to itunes export dir: " << target;
            }
            return copied;
        }
        // Only the same content counts as exported: the name alone may belong to another file.
        if (!fingerprint.isEmpty() && FileSystemUtility::GetFileHash(existing.absoluteFilePath()) == fingerprint) {
            VORLYN_LOG(Logging::Warning, "iTunesMediaLib").setEventName(QStringLiteral("itunesExportFileAlreadyExported"));
            VORLYN_LOG(Logging::Info, "iTunesMediaLib")
                << "iTunes Export: File already in Automatically Add to iTunes directory. File: " << existing.fileName();
            return true;
        }
    }
    VORLYN_LOG(Logging::Error, "iTunesMediaLib").setEventName(QStringLiteral("itunesExportNoFreeFileName"))
        << "iTunes Export: Every name tried is taken by another file. File: " << source.fileName();
    return false;
}

}  // namespace

// The relay is shared with the export tasks, so it outlives this object while one of them is still
// running. It gets the bare pointer to this object, which is valid until the destructor detaches
// it.
iTunesMediaLib::iTunesMediaLib(QObject* parent)
    : QObject(parent), m_relay(std::make_shared<iTunesExportRelay>(this)) {
    setObjectName(QStringLiteral("iTunes"));
    initialize();
}

// Detaching takes the same mutex as a delivery, so it waits for one that is just posting its
// results. Once it returns, later deliveries find no target and do nothing.
iTunesMediaLib::~iTunesMediaLib() { m_relay->detach(); }

// Fills the two paths in order, since the watched folder is looked up through the library file.
// Without a library file both stay empty; without a watched folder only m_exportFolder does, so
// getITunesLibraryDirectory still works while addAudioFilesToLibrary refuses.
void iTunesMediaLib::initialize() {
    QString libraryPath = getITunesXMLPath();
    if (libraryPath.isEmpty()) {
        VORLYN_LOG(Logging::Info, "iTunesMediaLib").setEventName(QStringLiteral("checkingiTunesLibraryXMLDefaultLocation"));
        libraryPath = checkDefaultiTunesLibraryXMLFile();
    }
    if (libraryPath.isEmpty()) {
        VORLYN_LOG(Logging::Info, "iTunesMediaLib").setEventName(QStringLiteral("iTunesLibraryXMLNotFound"));
        return;
    }
    m_libraryXMLPath = libraryPath;
    VORLYN_LOG(Logging::Info, "iTunesMediaLib").setEventName(QStringLiteral("iTunesLibraryXMLFound"));
    VORLYN_LOG(Logging::Info, "iTunesMediaLib") << "iTunes Library XML Path: " << libraryPath;
    m_exportFolder = getITunesExportPath(libraryPath);
    if (m_exportFolder.isEmpty()) {
        VORLYN_LOG(Logging::Info, "iTunesMediaLib").setEventName(QStringLiteral("iTunesAutomaticallyAddToItunesFolderNotFound"));
        return;
    }
    VORLYN_LOG(Logging::Info, "iTunesMediaLib").setEventName(QStringLiteral("iTunesAutomaticallyAddToItunesFolderFound"));
    VORLYN_LOG(Logging::Info, "iTunesMediaLib") << "iTunes Export Path: " << m_exportFolder;
}

QString iTunesMediaLib::getITunesXMLPath() {
    // iTunes keeps its preferences beside the per-user INI settings of its own name.
    const QSettings iniSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Apple Computer"),
                                QStringLiteral("iTunes"));
    // The settings object serves only to find the folder and no setting is read from it. Its file
    // name ends in "Apple Computer/iTunes.ini", so the folder of that file plus the fixed rest
    // gives "Apple Computer/iTunes/iTunesPrefs.xml" under the user's settings directory.
    const QString prefsPath = QFileInfo(iniSettings.fileName()).absolutePath() + QStringLiteral("/iTunes/iTunesPrefs.xml");
    VORLYN_LOG(Logging::Debug, "iTunesWinMediaLib") << "iTunes Prefs filePath: " << prefsPath;
    return iTunesPrefsXMLParser(prefsPath).libraryXMLPath();
}

QString checkDefaultiTunesLibraryXMLFile() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation) + QDir::separator() +
                           QStringLiteral("iTunes");
    const QDir directory(folder);
    // The folder and the file are tested separately so that the log tells which of the two is
    // absent.
    if (!directory.exists()) {
        VORLYN_LOG(Logging::Info, "iTunesMediaLib").setEventName(QStringLiteral("defaultiTunesDirDoesNotExist"))
            << "Could not find the default itunes directory at: " << folder;
        return QString();
    }
    const QString path = directory.path() + QStringLiteral("/iTunes Music Library.xml");
    if (!QFileInfo::exists(path)) {
        VORLYN_LOG(Logging::Info, "iTunesMediaLib").setEventName(QStringLiteral("iTunesLibraryXMLDoesNotExistAtDefault"))
            << "Could not find the itunes library XML at default location: " << path;
        return QString();
    }
    VORLYN_LOG(Logging::Info, "iTunesMediaLib").setEventName(QStringLiteral("iTunesLibraryXMLFoundAtDefault"))
        << "Found the itunes library XML at default location: " << path;
    return path;
}

QString iTunesMediaLib::getITunesExportPath(const QString& libraryXmlPath) {
    const iTunesLibraryXMLParser library(libraryXmlPath);
    // The version is only logged; a library without one is still searched for its music folder.
    if (library.version().isEmpty()) {
        VORLYN_LOG(Logging::Info, "iTunesMediaLib").setEventName(QStringLiteral("iTunesVersionNotFoundInXML"));
    } else {
        VORLYN_LOG(Logging::Info, "iTunesMediaLib")
            .setEventName(QStringLiteral("iTunesVersionFoundInXML"))
            .addMetadata(QStringLiteral("version"), library.version());
    }
    if (library.musicFolder().isEmpty()) {
        VORLYN_LOG(Logging::Info, "iTunesMediaLib").setEventName(QStringLiteral("iTunesLibraryXMLMissingMusicDirectory"))
            << "Could not find the itunes music directory from the library XML";
        return QString();
    }
    VORLYN_LOG(Logging::Info, "iTunesMediaLib").setEventName(QStringLiteral("iTunesMusicDirectoryFoundInXML"))
        << "Found the music directory location iTunes Library XML";
    VORLYN_LOG(Logging::Info, "iTunesMediaLib") << "iTunes Music Directory Path from XML: " << library.musicFolder();

    // The value ends in "/", so the folder of the path is the music folder itself.
    const QDir musicFolder = QFileInfo(musicFolderPathFromUrl(library.musicFolder())).absoluteDir();
    VORLYN_LOG(Logging::Info, "iTunesMediaLib") << "iTunes MusicDirectory filePath: " << musicFolder.absolutePath();
    if (!musicFolder.exists()) {
        VORLYN_LOG(Logging::Info, "iTunesMediaLib").setEventName(QStringLiteral("iTunesMusicDirectoryFromXMLNotFound"))
            << "Could not find iTunes music directory parsed from the iTunes Library XML";
        return QString();
    }
    // The first name that exists wins, so the order of the table matters when several are present.
    // The names are decoded as UTF-8 because some hold characters such as "ü" or Japanese text,
    // which a Latin-1 conversion would garble.
    for (const char* name : kWatchedFolderNames) {
        const QString folder = musicFolder.absoluteFilePath(QString::fromUtf8(name));
        if (QFileInfo::exists(folder))
            return folder;
    }
    VORLYN_LOG(Logging::Info, "iTunesMediaLib").setEventName(QStringLiteral("AddToiTunesDirectoryNotFound"))
        << "Could not find an add to itunes directory under: " << musicFolder.absolutePath();
    return QString();
}

QString iTunesMediaLib::getITunesLibraryDirectory() const {
    if (m_libraryXMLPath.isEmpty())
        return QString();
    // Tested again on each call, because the library file may have been moved or deleted since the
    // constructor found it.
    const QFileInfo library(m_libraryXMLPath);
    return library.exists() ? library.absolutePath() : QString();
}

bool iTunesMediaLib::isAvailable() {
    // Each subkey of the media clients key names one registered player. Registry key names do not
    // distinguish case, so neither does the comparison.
    for (const QString& client : MachineSettings::childKeys(QLatin1String(kMediaClientsKey))) {
        if (client.compare(QLatin1String("iTunes"), Qt::CaseInsensitive) == 0)
            return true;
    }
    VORLYN_LOG(Logging::Info, "iTunesWinMediaLib").setEventName(QStringLiteral("iTunesNotRegisteredAsMediaClientInRegistry"))
        << "Couldn't find itunes registered as a media client at registry key: HKEY_LOCAL_MACHINE\\" << kMediaClientsKey;
    return false;
}

// True means only that the export was started; failures of single files arrive later with the
// results. An empty list is accepted too and is answered with an empty result list.
bool iTunesMediaLib::addAudioFilesToLibrary(const QStringList& filePaths) {
    if (m_exportFolder.isEmpty()) {
        VORLYN_LOG(Logging::Error, "iTunesMediaLib").setEventName(QStringLiteral("iTunesExportDirectoryNotFound"))
            << "Trying to Export but the export file path is not found";
        return false;
    }
    // The task owns copies of the list and the folder and a share of the relay. It must not
    // capture `this`, because the object may be destroyed before the task runs or while it is
    // copying.
    QThreadPool::globalInstance()->start(
        [relay = m_relay, filePaths, folder = m_exportFolder] { async_addAudioFilesToLibrary(relay, filePaths, folder); });
    return true;
}

void iTunesMediaLib::async_addAudioFilesToLibrary(const std::shared_ptr<iTunesExportRelay>& relay,
                                                  const QStringList& filePaths, const QString& exportFolder) {
    QVariantList results;
    // A file that is missing or cannot be copied does not stop the loop, so every requested path
    // gets its entry and the results keep the order of the request.
    for (const QString& path : filePaths) {
        const QFileInfo source(path);
        VORLYN_LOG(Logging::Trace, "iTunesMediaLib") << "Exporting file to itunes: " << source.absoluteFilePath();
        bool successful = false;
        if (source.exists()) {
            successful = exportToFolder(source, exportFolder);
        } else {
            VORLYN_LOG(Logging::Error, "iTunesMediaLib").setEventName(QStringLiteral("iTunesExportFileNotFound"));
            VORLYN_LOG(Logging::Info, "iTunesMediaLib")
                << "iTunes Export: Could not find file to export to iTunes. File: " << source.fileName();
        }
        if (successful) {
            VORLYN_LOG(Logging::Info, "iTunesMediaLib").setEventName(QStringLiteral("iTunesExportSucceeded"));
            VORLYN_LOG(Logging::Debug, "iTunesMediaLib") << "iTunes Export Succeeded for file: " << source.fileName();
        } else {
            VORLYN_LOG(Logging::Error, "iTunesMediaLib").setEventName(QStringLiteral("iTunesExportCopyFailed"));
            VORLYN_LOG(Logging::Info, "iTunesMediaLib") << "iTunes Export Failed for file: " << source.fileName();
        }
        // The path goes back exactly as it was given, not in its absolute form, so that the
        // receiver can match it to its request.
        results.append(QVariantMap{{QStringLiteral("file"), path}, {QStringLiteral("successful"), successful}});
    }
    relay->deliver(results);
}

QString musicFolderPathFromUrl(const QString& url) {
    // Fully: a name with "%" in it is spelled "%25" in the URL.
    const QString decoded = QUrl::fromEncoded(url.toUtf8()).path(QUrl::FullyDecoded);
    int slashes = 0;
    while (slashes < decoded.size() && decoded[slashes] == QLatin1Char('/'))
        ++slashes;
    const QString rest = decoded.mid(slashes);
    if (slashes >= 2)
        return QStringLiteral("//") + rest;
    // The length is tested first because the rest may be empty: the path "/" leaves nothing after
    // its slash, and is returned as "/".
    const bool driveLetter = rest.size() >= 2 && rest[0].isLetter() && rest[1] == QLatin1Char(':');
    if (slashes == 1 && !driveLetter)
        return QLatin1Char('/') + rest;
    return rest;
}

bool exportCopyFile(const QString& source, const QString& target) {
    // Named variables keep the wide strings alive for the whole call, which receives only pointers
    // into them.
    const std::wstring from = source.toStdWString();
    const std::wstring to = target.toStdWString();
    // FALSE for the last argument tells Windows to overwrite an existing target instead of
    // failing.
    if (CopyFileW(from.c_str(), to.c_str(), FALSE))
        return true;
    // Read before anything else, since the logging below may make system calls that change the
    // thread's last error.
    const DWORD error = GetLastError();
    VORLYN_LOG(Logging::Warning, "iTunesMediaLib")
        .setEventName(QStringLiteral("itunesExportWinCopyFailed"))
        .addMetadata(QStringLiteral("errorCode"), uint(error))
        << "Failure copying file: " << source << " to itunes export dir: " << target;
    return false;
}

}  // namespace Vorlyn::Api
