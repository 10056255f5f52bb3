/*
 * Walks a folder and takes each file through checks of rising cost: existence, size, format,
 * modification time, then a hash of its content. A file that passes becomes a map, which
 * processScannedItem() parses and hands to the media processor, puts on the waiting list or only
 * has its timestamp updated. Each parsed file may change the current album, which triggers another
 * attempt at the waiting files; those left at the end go out with unknown metadata. The abort flag
 * is asked again between steps, so a scan can stop midway through a file's handling.
 */
#include "library/FSMediaScanner.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>

#include "Util/src/FileSystemUtility.h"
#include "Util/src/LogStream.h"
#include "library/MediaParserManager.h"
#include "library/MediaProcessor.h"
#include "library/MediaScanTimestampDatabase.h"

namespace Vorlyn {

namespace {

void logSkipped(const char* why, const char* event, const QFileInfo& file) {
    // The full path goes into the Debug record only; the Info event carries just the suffix.
    VORLYN_LOG(Logging::Debug, "FSMediaScanner") << "Skipping FS file because " << why << ". File: " << file.absoluteFilePath();
    VORLYN_LOG(Logging::Info, "FSMediaScanner")
        .setEventName(QLatin1String(event))
        .addMetadata(QStringLiteral("ext"), file.suffix());
}

// The last-modified time in milliseconds since 1970, as QFileInfo gives it, without its trip
// through local time: that reads the time zone's rules again for every file of the walk.
qint64 modifiedMSecs(const QFileInfo& file) {
    struct stat status {};
    if (::stat(QFile::encodeName(file.absoluteFilePath()).constData(), &status) != 0)
        return file.lastModified().toMSecsSinceEpoch();
    // Whole milliseconds, the fraction cut off: 12 s and 345678901 ns give 12345.
    return static_cast<qint64>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
}

}  // namespace

FSMediaScanner::FSMediaScanner(MediaProcessor& processor, MediaParserManager& parserManager,
                               MediaScanTimestampDatabase& database, const QString& folder, ScanClock clock)
    : MediaScanner(processor, parserManager, database, std::move(clock)), m_sourceFolder(folder.trimmed()) {}

void FSMediaScanner::scanMediaLibrary() {
    mark(m_overallScanStartTime);
    mark(m_scanTracksStartTime);
    // A blank name, a path that is no folder and an abort before the start are treated alike: the
    // event is recorded, no file is visited, and both end times are still marked below.
    const bool walk = !m_sourceFolder.isEmpty() && QFileInfo(m_sourceFolder).isDir() && !m_mediaProcessor.isAborted();
    if (!walk)
        VORLYN_LOG(Logging::Info, "FSMediaScanner").setEventName(QStringLiteral("fsMediaScanBlankSourceIgnored"));
    // Files only, not hidden, into subfolders and through links; the iterator does not enter a
    // folder it is already inside, so a link cycle ends.
    QDirIterator it(walk ? m_sourceFolder : QString(), QDir::Files,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    // The iterator exists even when there is nothing to walk, so walk has to be tested before
    // hasNext().
    while (walk && it.hasNext()) {
        if (m_mediaProcessor.isAborted())
            break;
        it.next();
        const QFileInfo file = it.fileInfo();
        // Counted before the filters, so the total includes files that are skipped later. The
        // lower bound of 0 keeps a negative size from turning into a huge unsigned number.
        m_totalAmountOfDataParsed += static_cast<uint64_t>(std::max<qint64>(file.size(), 0));
        if (m_mediaProcessor.isAborted())
            continue;
        ++m_filesItemsScanned;
        ++m_itemsScannedOfType[file.suffix()];
        if (!file.exists()) {
            ++m_totalNotFoundFilesSkipped;
            logSkipped("it cannot be found", "fsScanFileNotFound", file);
            continue;
        }
        if (file.size() <= 0) {
            ++m_totalEmptyFilesSkipped;
            logSkipped("it is empty", "fsScanEmptyFile", file);
            continue;
        }
        const QString path = file.absoluteFilePath();
        QString extension;
        if (!m_mediaProcessor.isSupportedFile(path, extension)) {
            ++m_totalUnsupportedFilesSkipped;
            logSkipped("it is unsupported format", "fsScanUnsupportedFormat", file);
            continue;
        }
        const qint64 modified = modifiedMSecs(file);
        // Compares a file time with a file time, because the map's "lastScanTime" below holds the
        // modification time and not the moment of the scan. With 5000 recorded, a file at 5000 or
        // earlier is skipped and one at 5001 is read.
        if (modified <= m_timestampDatabase.getEntry(FileSystemUtility::NativePathKey(path)).lastScanTime) {
            ++m_totalUnchangedFilesSkipped;
            // Every file of a rescan of an unchanged library: the record is made only when kept.
            if (Logging::instance().admits(Logging::Trace))
                VORLYN_LOG(Logging::Trace, "FSMediaScanner")
                    << "Skipping FS file because it hasn't been modified since last scan. File: " << path;
            continue;
        }
        // Placed after the cheaper checks, so an unchanged file is never hashed.
        const QString md5 = FileSystemUtility::GetFileHash(path);
        if (md5.isEmpty()) {
            ++m_totalNotFoundFilesSkipped;
            logSkipped("it cannot be read", "fsScanFileUnreadable", file);
            continue;
        }
        QVariantMap map{{QStringLiteral("md5"), md5},
                        {QStringLiteral("path"), QDir::fromNativeSeparators(path)},
                        {QStringLiteral("source"), m_sourceFolder},
                        {QStringLiteral("lastScanTime"), modified},
                        {QStringLiteral("isDRM"), false},
                        {QStringLiteral("size"), file.size()}};
        if (!m_mediaProcessor.isAborted())
            processScannedItem(map);
    }
    // After an abort the waiting files are left unsent, since sending them as unknown would give
    // up names that a full scan could still find.
    if (walk && !m_mediaProcessor.isAborted())
        processRemainingItems();
    mark(m_overallScanEndTime);
    mark(m_scanTracksEndTime);
}

void FSMediaScanner::processScannedItem(QVariantMap& map) {
    const QString path = map.value(QStringLiteral("path")).toString();
    // Content is compared before the tags are read, so a duplicate costs no parsing and cannot
    // change the current album.
    if (m_mediaProcessor.isDuplicateMD5(map.value(QStringLiteral("md5")).toString(), path)) {
        ++m_totalDuplicateFilesSkipped;
        m_mediaProcessor.updateScanTimestamp(map);
        return;
    }
    bool deferred = false;
    const bool parsed = !m_mediaProcessor.isAborted() && m_parserManager.Parse(path, &m_currentAlbum, map, &deferred);
    if (parsed) {
        // A file completed from the album is counted apart from those parsed by their own tags, so
        // the two totals do not overlap.
        if (map.value(QStringLiteral("usedCurrentAlbumDeduction")).toBool())
            ++m_itemsFromCurrentAlbum;
        else
            ++m_totalFilesParsed;
        m_mediaProcessor.processMediaObject(map);
        // update() stands first because it must run even when nothing is waiting. The list is
        // retried only on a change: against the same album the waiting files would get the same
        // answer.
        if (m_currentAlbum.update(map) && !m_pendingItems.isEmpty())
            processPendingItems();
    } else if (deferred) {
        m_pendingItems.append(map);
    } else {
        m_mediaProcessor.updateScanTimestamp(map);
    }
}

void FSMediaScanner::processPendingItems() {
    // The count is taken before the loop because files deferred again go to the back of the same
    // list. With three waiting and the second deferred again, the loop takes three items and
    // leaves one, instead of meeting that one again in this pass.
    const int count = m_pendingItems.size();
    for (int i = 0; i < count && !m_mediaProcessor.isAborted(); ++i) {
        QVariantMap map = m_pendingItems.takeFirst().toMap();
        bool deferred = false;
        if (m_parserManager.GetDataFromCurrentAlbum(map.value(QStringLiteral("path")).toString(), &m_currentAlbum, map,
                                                   &deferred)) {
            ++m_itemsFromCurrentAlbum;
            m_mediaProcessor.processMediaObject(map);
        } else if (deferred) {
            m_pendingItems.append(map);
        }
    }
}

// Runs once the walk is over, when no further album can turn up. Nothing is put back, so without
// an abort the list ends empty.
void FSMediaScanner::processRemainingItems() {
    const int count = m_pendingItems.size();
    for (int i = 0; i < count && !m_mediaProcessor.isAborted(); ++i) {
        QVariantMap map = m_pendingItems.takeFirst().toMap();
        processItemWithUnknownMetaData(map);
    }
}

void FSMediaScanner::processItemWithUnknownMetaData(QVariantMap& map) {
    // Files that get no fallback fields, or that are caught by an abort, are neither counted nor
    // sent.
    if (!m_parserManager.ParseWithUknownMetaData(map) || m_mediaProcessor.isAborted())
        return;
    ++m_itemsWithNoMetaData;
    m_mediaProcessor.processMediaObject(map);
    const QString path = map.value(QStringLiteral("path")).toString();
    VORLYN_LOG(Logging::Info, "FSMediaScanner")
        .setEventName(QStringLiteral("fsMediaScanNoMetaDataFound"))
        .addMetadata(QStringLiteral("ext"), QFileInfo(path).suffix());
    // One record per file of a scan, made only when kept.
    if (Logging::instance().admits(Logging::Debug))
        VORLYN_LOG(Logging::Debug, "FSMediaScanner") << "Processing file with unknown metadata. File: " << path;
}

void FSMediaScanner::logStatistics() {
    VORLYN_LOG(Logging::Info, "FSMediaScanner") << "================ FS Media Scanner Stats ================";
    VORLYN_LOG(Logging::Debug, "FSMediaScanner") << "FS Scan stats for source: " << m_sourceFolder;
    // The shared counters come first; the two below exist only in this scanner and count files
    // that m_totalFilesParsed leaves out.
    logCommonScannerStatistics(QStringLiteral("fs"));
    VORLYN_LOG(Logging::Info, "FSMediaScanner")
        .setEventName(QStringLiteral("fsTotalItemsParsedViaCurrentAlbumLogic"))
        .addMetadata(QStringLiteral("count"), m_itemsFromCurrentAlbum);
    VORLYN_LOG(Logging::Info, "FSMediaScanner")
        .setEventName(QStringLiteral("fsTotalItemsParsedWithNoMetaData"))
        .addMetadata(QStringLiteral("count"), m_itemsWithNoMetaData);
    VORLYN_LOG(Logging::Info, "FSMediaScanner") << "============== End FS Media Scanner Stats ==============";
}

}  // namespace Vorlyn
