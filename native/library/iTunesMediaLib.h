#pragma once
// The page object "iTunes" of "MediaLib". It finds the user's iTunes library file (from iTunes'
// preferences file, else at the default place in the music folder) and, from the library file,
// the folder iTunes watches for new files ("Automatically Add to iTunes"). It exports files to
// iTunes by copying them into that folder on the toolkit's global thread pool and reports one
// result per file, once per request, through exportToiTunesResults.
// A file counts as exported when the watched folder holds a file of the same content fingerprint
// under its name (or, when another file took the name, under a free one: "Intro (2).mp3", ...).
// Exports choose their target names one at a time, so two exports of one name never overwrite
// each other.
// Thread: created, called and destroyed on the renderer thread; results are emitted there. An
// export still running when the object goes finishes its copies, and its results are dropped.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

namespace Vorlyn {

class iTunesExportRelay;

namespace Api {

class iTunesMediaLib : public QObject {
    Q_OBJECT

public:
    // Locates the library file and the watched folder (initialize).
    explicit iTunesMediaLib(QObject* parent = nullptr);
    ~iTunesMediaLib() override;

    // The folder of the library file as the file system spells it, for the iTunes scan; empty
    // when no library file exists.
    QString getITunesLibraryDirectory() const;
    // True when iTunes is registered as a media client of the machine.
    static bool isAvailable();

    // Starts an export of `filePaths` on the thread pool; false (nothing follows) when no watched
    // folder is known.
    Q_INVOKABLE bool addAudioFilesToLibrary(const QStringList& filePaths);

signals:
    // One map per requested file, in request order: "file" (the path as the page gave it) and
    // "successful".
    void exportToiTunesResults(const QVariantList& results);

private:
    void initialize();
    // The library file named by iTunes' preferences file; empty when there is none.
    static QString getITunesXMLPath();
    // The watched folder below the music folder the library file names; empty when none exists.
    static QString getITunesExportPath(const QString& libraryXmlPath);
    // Copies each file (on a pool thread) and hands the results to `relay`.
    static void async_addAudioFilesToLibrary(const std::shared_ptr<iTunesExportRelay>& relay, const QStringList& filePaths,
                                             const QString& exportFolder);

    QString m_libraryXMLPath;
    QString m_exportFolder;
    std::shared_ptr<iTunesExportRelay> m_relay;
};

// The library file at the default place (the music folder's "iTunes/iTunes Music Library.xml"),
// or empty.
QString checkDefaultiTunesLibraryXMLFile();
// The folder path a library file's "Music Folder" URL names, as the file system spells it:
// percent-decoded; one leading "/" stays unless a drive letter follows it ("C:/Music/"); two or
// more (a network share) become "//".
QString musicFolderPathFromUrl(const QString& url);
// Copies `source` to `target`, replacing it; false (logged with the system's error code) on failure.
bool exportCopyFile(const QString& source, const QString& target);

}  // namespace Api
}  // namespace Vorlyn
