#include "library/MediaScanCoordinator.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

#include "Util/src/FileSystemUtility.h"
#include "Util/src/LogStream.h"
#include "library/FSMediaScanner.h"
#include "library/ITunesMediaScanner.h"
#include "library/MediaProcessor.h"
#include "library/MediaScanHandler.h"
#include "library/MediaScanTimestampDatabase.h"
#include "library/WmpMediaScanner.h"

namespace Vorlyn {

namespace {

const char* const kITunesSource = "iTunes";
const char* const kWmpSource = "Windows Media Player";

}  // namespace

MediaScanCoordinator::MediaScanCoordinator(const QVariantMap& request, Api::MediaScanHandler* handler, ScanClock clock)
    : mRequest(request), mHandler(handler), mClock(std::move(clock)) {
    connect(mHandler, &Api::MediaScanHandler::signalMediaScanBatchFinished, this,
            &MediaScanCoordinator::slotMediaScanBatchFinished, Qt::DirectConnection);
    connect(this, &MediaScanCoordinator::signalMediaScanComplete, mHandler,
            &Api::MediaScanHandler::slotMediaScanCoordinatorComplete, Qt::QueuedConnection);
}

MediaScanCoordinator::~MediaScanCoordinator() {
    if (mProcessor)
        VORLYN_LOG(Logging::Info, "MediaScanCoordinator")
            .setEventName(QStringLiteral("numberOfOutstadingMediaScanBatches"))
            .addMetadata(QStringLiteral("count"), mProcessor->outstandingBatchCount());
    mPublishedProcessor = nullptr;
    mProcessor.reset();
    mTimestampDatabase.reset();
}

void MediaScanCoordinator::abortRequested() {
    if (MediaProcessor* processor = mPublishedProcessor.load())
        processor->abortRequested();
}

void MediaScanCoordinator::slotBeginScanLocalMedia() {
    mScanStartMs = mClock.monotonicMs();
    VORLYN_LOG(Logging::Info, "MediaScanCoordinator") << "Beginning local media scan : " << ScanClock::timeText(mClock.timeOfDay());
    const QString nameSpace = mRequest.value(QStringLiteral("nameSpace")).toString();
    if (nameSpace.isEmpty())
        VORLYN_LOG(Logging::Info, "MediaScanCoordinator").setEventName(QStringLiteral("noMediaScanNamespace"));
    mTimestampDatabase = std::make_unique<MediaScanTimestampDatabase>(nameSpace);
    if (mRequest.value(QStringLiteral("performFullScan")).toBool()) {
        VORLYN_LOG(Logging::Info, "MediaScanCoordinator") << "Performing a Full Local Media Scan";
        VORLYN_LOG(Logging::Info, "MediaScanCoordinator").setEventName(QStringLiteral("performingFullLocalMediaScan"));
        mTimestampDatabase->clear();
    }
    // A single text is a list of one source.
    mSources = mRequest.take(QStringLiteral("source")).toStringList();
    mProcessor = std::make_unique<MediaProcessor>(mRequest, mTimestampDatabase.get(), mHandler->abortRequestCount());
    connect(mProcessor.get(), &MediaProcessor::signalSendMediaProcessorResponse, mHandler,
            &Api::MediaScanHandler::slotSendScanLocalMediaResponse, Qt::QueuedConnection);
    mPublishedProcessor = mProcessor.get();
    for (const QString& source : mSources)
        VORLYN_LOG(Logging::Debug, "MediaScanCoordinator") << "Scan Source ==> " << source;
    scan();
}

void MediaScanCoordinator::scan() {
    for (const QString& source : mSources) {
        if (mHandler->isAborting())
            break;
        if (source == QLatin1String(kITunesSource))
            scanITunes();
        else if (source == QLatin1String(kWmpSource))
            scanWMP();
        else
            scanFolder(source);
    }
    if (mHandler->isAborting())
        return;
    bool outstanding = false;
    mProcessor->finish(outstanding);
    const int64_t duration = mClock.monotonicMs() - mScanStartMs;
    VORLYN_LOG(Logging::Info, "MediaScanCoordinator")
        .setEventName(QStringLiteral("localMediaScanDuration"))
        .addMetadata(QStringLiteral("msec"), qint64(duration));
    VORLYN_LOG(Logging::Info, "MediaScanCoordinator")
        .setEventName(QStringLiteral("localMediaScanItemsProcessed"))
        .addMetadata(QStringLiteral("count"), mProcessor->uniqueTrackCount());
    VORLYN_LOG(Logging::Info, "MediaScanCoordinator")
        .setEventName(QStringLiteral("localMediaScanPlaylistProcessed"))
        .addMetadata(QStringLiteral("count"), mProcessor->playlistCount());
    VORLYN_LOG(Logging::Info, "MediaScanCoordinator")
        .setEventName(QStringLiteral("localMediaScanDuplicatesProcessed"))
        .addMetadata(QStringLiteral("count"), mProcessor->duplicateCount());
    if (!outstanding) {
        VORLYN_LOG(Logging::Info, "MediaScanCoordinator")
            << "No queued batches from media scan, so fully finishing scan now.";
        finishScan();
    }
}

template <class Make>
void MediaScanCoordinator::runScanner(const char* event, Make make) {
    try {
        std::unique_ptr<MediaScanner> scanner = make();
        connect(scanner.get(), &MediaScanner::signalSendMediaScannerErrorResponse, mHandler,
                &Api::MediaScanHandler::slotSendScanLocalMediaErrorResponse, Qt::QueuedConnection);
        if (!mHandler->isAborting()) {
            scanner->scanMediaLibrary();
            scanner->logStatistics();
        }
        disconnect(scanner.get(), nullptr, mHandler, nullptr);
    } catch (const std::exception& e) {
        VORLYN_LOG(Logging::Error, "MediaScanCoordinator").setEventName(QLatin1String(event))
            << QString::fromLocal8Bit(e.what());
    }
}

void MediaScanCoordinator::scanFolder(const QString& folder) {
    runScanner("fsMediaScannerCreateException", [&] {
        return std::make_unique<FSMediaScanner>(*mProcessor, mParserManager, *mTimestampDatabase, folder, mClock);
    });
}

void MediaScanCoordinator::scanITunes() {
    // An unknown folder resolves to the current folder, where no library file is expected.
    const QString folder = QFileInfo(mITunesLibraryFolder).absoluteFilePath();
    runScanner("itunesMediaScannerCreateException", [&] {
        return std::make_unique<ITunesMediaScanner>(*mProcessor, mParserManager, *mTimestampDatabase, folder, mClock);
    });
}

void MediaScanCoordinator::scanWMP() {
    // The folders the request's other sources scan, so that the player's library does not send
    // their tracks again.
    QStringList covered;
    for (const QString& source : mSources) {
        if (QFileInfo(source).isDir())
            covered.append(FileSystemUtility::NativePathKey(source));
        else if (source == QLatin1String(kITunesSource) && !mITunesLibraryFolder.isEmpty() &&
                 QFileInfo(mITunesLibraryFolder).isDir())
            covered.append(FileSystemUtility::NativePathKey(QFileInfo(mITunesLibraryFolder).absoluteFilePath()));
    }
    runScanner("wmpMediaScannerCreateException", [&] {
        return std::make_unique<WmpMediaScanner>(*mProcessor, mParserManager, *mTimestampDatabase, covered, mClock);
    });
}

void MediaScanCoordinator::slotMediaScanBatchFinished(uint batchId) {
    MediaProcessor* processor = mPublishedProcessor.load();
    if (!processor) {
        VORLYN_LOG(Logging::Warning, "MediaScanCoordinator")
                .setEventName(QStringLiteral("mediaScanBatchProcessedBeforeScan"))
                .addMetadata(QStringLiteral("batchId"), batchId)
            << "Ignoring an acknowledgement that came before the scan began";
        return;
    }
    if (processor->finishLocalMediaScanBatch(batchId)) {
        VORLYN_LOG(Logging::Info, "MediaScanCoordinator") << "Last media scan batch processed, calling finish scan";
        finishScan();
    }
}

void MediaScanCoordinator::finishScan() {
    // The last acknowledgement (renderer thread) and the end of the scan (scan thread) may both
    // find nothing outstanding; the scan finishes once.
    if (mFinished.exchange(true))
        return;
    disconnect(mPublishedProcessor.load(), &MediaProcessor::signalSendMediaProcessorResponse, mHandler,
               &Api::MediaScanHandler::slotSendScanLocalMediaResponse);
    disconnect(mHandler, &Api::MediaScanHandler::signalMediaScanBatchFinished, this,
               &MediaScanCoordinator::slotMediaScanBatchFinished);
    emit signalMediaScanComplete();
}

}  // namespace Vorlyn
