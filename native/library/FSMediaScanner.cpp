#include "library/FSMediaScanner.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

#include "Util/src/FileSystemUtility.h"
#include "Util/src/LogStream.h"
#include "library/MediaParserManager.h"
#include "library/MediaProcessor.h"
#include "library/MediaScanTimestampDatabase.h"

namespace Vorlyn {

namespace {

void logSkipped(const char* why, const char* event, const QFileInfo& file) {
    VORLYN_LOG(Logging::Debug, "FSMediaScanner") << "Skipping FS file because " << why << ". File: " << file.absoluteFilePath();
    VORLYN_LOG(Logging::Info, "FSMediaScanner")
        .setEventName(QLatin1String(event))
        .addMetadata(QStringLiteral("ext"), file.suffix());
}

}  // namespace

FSMediaScanner::FSMediaScanner(MediaProcessor& processor, MediaParserManager& parserManager,
                               MediaScanTimestampDatabase& database, const QString& folder, ScanClock clock)
    : MediaScanner(processor, parserManager, database, std::move(clock)), mSourceFolder(folder.trimmed()) {}

void FSMediaScanner::scanMediaLibrary() {
    mark(mOverallScanStartTime);
    mark(mScanTracksStartTime);
    const bool walk = !mSourceFolder.isEmpty() && QFileInfo(mSourceFolder).isDir() && !mMediaProcessor.isAborted();
    if (!walk)
        VORLYN_LOG(Logging::Info, "FSMediaScanner").setEventName(QStringLiteral("fsMediaScanBlankSourceIgnored"));
    // Files only, not hidden, into subfolders and through links; the iterator does not enter a
    // folder it is already inside, so a link cycle ends.
    QDirIterator it(walk ? mSourceFolder : QString(), QDir::Files,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (walk && it.hasNext()) {
        if (mMediaProcessor.isAborted())
            break;
        it.next();
        const QFileInfo file = it.fileInfo();
        mTotalAmountOfDataParsed += static_cast<uint64_t>(std::max<qint64>(file.size(), 0));
        if (mMediaProcessor.isAborted())
            continue;
        ++mFilesItemsScanned;
        ++mItemsScannedOfType[file.suffix()];
        if (!file.exists()) {
            ++mTotalNotFoundFilesSkipped;
            logSkipped("it cannot be found", "fsScanFileNotFound", file);
            continue;
        }
        if (file.size() <= 0) {
            ++mTotalEmptyFilesSkipped;
            logSkipped("it is empty", "fsScanEmptyFile", file);
            continue;
        }
        const QString path = file.absoluteFilePath();
        QString extension;
        if (!mMediaProcessor.isSupportedFile(path, extension)) {
            ++mTotalUnsupportedFilesSkipped;
            logSkipped("it is unsupported format", "fsScanUnsupportedFormat", file);
            continue;
        }
        const qint64 modified = file.lastModified().toMSecsSinceEpoch();
        if (modified <= mTimestampDatabase.getEntry(FileSystemUtility::NativePathKey(path)).lastScanTime) {
            ++mTotalUnchangedFilesSkipped;
            VORLYN_LOG(Logging::Trace, "FSMediaScanner")
                << "Skipping FS file because it hasn't been modified since last scan. File: " << path;
            continue;
        }
        const QString md5 = FileSystemUtility::GetFileHash(path);
        if (md5.isEmpty()) {
            ++mTotalNotFoundFilesSkipped;
            logSkipped("it cannot be read", "fsScanFileUnreadable", file);
            continue;
        }
        QVariantMap map{{QStringLiteral("md5"), md5},
                        {QStringLiteral("path"), QDir::fromNativeSeparators(path)},
                        {QStringLiteral("source"), mSourceFolder},
                        {QStringLiteral("lastScanTime"), modified},
                        {QStringLiteral("isDRM"), false},
                        {QStringLiteral("size"), file.size()}};
        if (!mMediaProcessor.isAborted())
            processScannedItem(map);
    }
    if (walk && !mMediaProcessor.isAborted())
        processRemainingItems();
    mark(mOverallScanEndTime);
    mark(mScanTracksEndTime);
}

void FSMediaScanner::processScannedItem(QVariantMap& map) {
    const QString path = map.value(QStringLiteral("path")).toString();
    if (mMediaProcessor.isDuplicateMD5(map.value(QStringLiteral("md5")).toString(), path)) {
        ++mTotalDuplicateFilesSkipped;
        mMediaProcessor.updateScanTimestamp(map);
        return;
    }
    bool deferred = false;
    const bool parsed = !mMediaProcessor.isAborted() && mParserManager.Parse(path, &mCurrentAlbum, map, &deferred);
    if (parsed) {
        if (map.value(QStringLiteral("usedCurrentAlbumDeduction")).toBool())
            ++mItemsFromCurrentAlbum;
        else
            ++mTotalFilesParsed;
        mMediaProcessor.processMediaObject(map);
        if (mCurrentAlbum.update(map) && !mPendingItems.isEmpty())
            processPendingItems();
    } else if (deferred) {
        mPendingItems.append(map);
    } else {
        mMediaProcessor.updateScanTimestamp(map);
    }
}

void FSMediaScanner::processPendingItems() {
    const int count = mPendingItems.size();
    for (int i = 0; i < count && !mMediaProcessor.isAborted(); ++i) {
        QVariantMap map = mPendingItems.takeFirst().toMap();
        bool deferred = false;
        if (mParserManager.GetDataFromCurrentAlbum(map.value(QStringLiteral("path")).toString(), &mCurrentAlbum, map,
                                                   &deferred)) {
            ++mItemsFromCurrentAlbum;
            mMediaProcessor.processMediaObject(map);
        } else if (deferred) {
            mPendingItems.append(map);
        }
    }
}

void FSMediaScanner::processRemainingItems() {
    const int count = mPendingItems.size();
    for (int i = 0; i < count && !mMediaProcessor.isAborted(); ++i) {
        QVariantMap map = mPendingItems.takeFirst().toMap();
        processItemWithUnknownMetaData(map);
    }
}

void FSMediaScanner::processItemWithUnknownMetaData(QVariantMap& map) {
    if (!mParserManager.ParseWithUknownMetaData(map) || mMediaProcessor.isAborted())
        return;
    ++mItemsWithNoMetaData;
    mMediaProcessor.processMediaObject(map);
    const QString path = map.value(QStringLiteral("path")).toString();
    VORLYN_LOG(Logging::Info, "FSMediaScanner")
        .setEventName(QStringLiteral("fsMediaScanNoMetaDataFound"))
        .addMetadata(QStringLiteral("ext"), QFileInfo(path).suffix());
    VORLYN_LOG(Logging::Debug, "FSMediaScanner") << "Processing file with unknown metadata. File: " << path;
}

void FSMediaScanner::logStatistics() {
    VORLYN_LOG(Logging::Info, "FSMediaScanner") << "================ FS Media Scanner Stats ================";
    VORLYN_LOG(Logging::Debug, "FSMediaScanner") << "FS Scan stats for source: " << mSourceFolder;
    logCommonScannerStatistics(QStringLiteral("fs"));
    VORLYN_LOG(Logging::Info, "FSMediaScanner")
        .setEventName(QStringLiteral("fsTotalItemsParsedViaCurrentAlbumLogic"))
        .addMetadata(QStringLiteral("count"), mItemsFromCurrentAlbum);
    VORLYN_LOG(Logging::Info, "FSMediaScanner")
        .setEventName(QStringLiteral("fsTotalItemsParsedWithNoMetaData"))
        .addMetadata(QStringLiteral("count"), mItemsWithNoMetaData);
    VORLYN_LOG(Logging::Info, "FSMediaScanner") << "============== End FS Media Scanner Stats ==============";
}

}  // namespace Vorlyn
