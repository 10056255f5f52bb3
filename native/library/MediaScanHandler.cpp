#include "library/MediaScanHandler.h"

#include <QCoreApplication>
#include <QEvent>

#include "Util/src/LogStream.h"
#include "library/MediaScanCoordinator.h"

namespace Vorlyn {
namespace Api {

namespace {

QString identity(const QThread* thread) { return QStringLiteral("0x%1").arg(quintptr(thread), 0, 16); }

}  // namespace

MediaScanHandler::MediaScanHandler(QObject* parent, ScanClock clock) : QObject(parent), mClock(std::move(clock)) {
    setObjectName(QStringLiteral("MediaScanHandler"));
}

MediaScanHandler::~MediaScanHandler() {
    // The thread must have ended before the coordinator it runs goes.
    if (mScanThread && mScanThread->isRunning()) {
        requestAbort();
        mScanThread->quit();
        mScanThread->wait();
    }
    delete mCoordinator;
    if (mScanThread) {
        disconnect(mScanThread, &QThread::finished, this, &MediaScanHandler::slotMediaScanThreadFinished);
        disconnect(mScanThread, &QThread::destroyed, this, &MediaScanHandler::slotCompleteMediaScanCleanup);
        delete mScanThread;
    }
}

bool MediaScanHandler::scanLocalMedia(QVariantMap params) {
    if (mScanThread) {
        VORLYN_LOG(Logging::Info, "MediaScanHandler").setEventName(QStringLiteral("ignoreMediaScanSinceAlreadyRunning"))
            << "Local Media Scan Job Ignored Due To Already Running Scan.";
        return false;
    }
    mScanStartMs = mClock.monotonicMs();
    mScanThread = new QThread;
    mCoordinator = new MediaScanCoordinator(params, this, mClock);
    mCoordinator->setITunesLibraryFolder(mITunesLibraryFolder);
    mCoordinator->moveToThread(mScanThread);
    connect(mScanThread, &QThread::started, mCoordinator, &MediaScanCoordinator::slotBeginScanLocalMedia,
            Qt::QueuedConnection);
    connect(mScanThread, &QThread::finished, this, &MediaScanHandler::slotMediaScanThreadFinished, Qt::QueuedConnection);
    connect(mScanThread, &QThread::destroyed, this, &MediaScanHandler::slotCompleteMediaScanCleanup);
    mScanThread->start(QThread::InheritPriority);
    return true;
}

void MediaScanHandler::localMediaScanBatchProcessed(uint batchId) {
    VORLYN_LOG(Logging::Info, "MediaScanHandler") << "Local Media Scan Batch Processed API called for ID: " << batchId;
    emit signalMediaScanBatchFinished(batchId);
}

void MediaScanHandler::requestAbort() {
    ++mAbortRequestCount;
    if (mCoordinator)
        mCoordinator->abortRequested();
}

void MediaScanHandler::abortCurrentLocalMediaScan() {
    if (mCoordinator || mScanThread) {
        VORLYN_LOG(Logging::Info, "MediaScanHandler").setEventName(QStringLiteral("abortScanWebCommand"))
            << "Starting to abort current local media scan";
        requestAbort();
        if (mScanThread)
            mScanThread->quit();
        return;
    }
    VORLYN_LOG(Logging::Info, "MediaScanHandler").setEventName(QStringLiteral("abortScanWebCommandNotRunning"))
        << "No local scan to abort";
    emit signalCurrentLocalMediaScanComplete();
}

void MediaScanHandler::abortScan() {
    if (!mScanThread || !mScanThread->isRunning())
        return;
    const int64_t began = mClock.monotonicMs();
    VORLYN_LOG(Logging::Info, "MediaScanHandler").setEventName(QStringLiteral("MediaScanHandlerAbortScan"))
        << "Scan in progress, aborting at " << ScanClock::timeText(mClock.timeOfDay());
    requestAbort();
    mScanThread->quit();
    mScanThread->wait();
    VORLYN_LOG(Logging::Info, "MediaScanHandler")
            .setEventName(QStringLiteral("timeToAbortScan"))
            .addMetadata(QStringLiteral("msec"), qint64(mClock.monotonicMs() - began))
        << "Coordinator thread done at " << ScanClock::timeText(mClock.timeOfDay());
    // What the scan queued for this object before it ended belongs to the aborted scan: the count
    // is reset below, and none of it may reach the page afterwards.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    // Queued rather than called: a deferred deletion asked for outside any event delivery (the
    // renderer's toolkit events are delivered without an event loop) would never be carried out.
    QMetaObject::invokeMethod(this, &MediaScanHandler::slotMediaScanThreadFinished, Qt::QueuedConnection);
    mAbortRequestCount = 0;
    VORLYN_LOG(Logging::Info, "MediaScanHandler").setEventName(QStringLiteral("MediaScanHandlerAbortScan"))
        << "Abort done at " << ScanClock::timeText(mClock.timeOfDay());
}

void MediaScanHandler::slotSendScanLocalMediaResponse(QVariantList resultArray, bool finish, uint id) {
    if (isAborting()) {
        VORLYN_LOG(Logging::Info, "MediaScanHandler") << "Blocking media scan response due to abort scan";
        return;
    }
    emit signalSendScanLocalMediaResponse(resultArray, finish, id);
    if (finish)
        VORLYN_LOG(Logging::Info, "MediaScanHandler")
                .setEventName(QStringLiteral("CompleteScanTotalTime"))
                .addMetadata(QStringLiteral("msec"), qint64(mClock.monotonicMs() - mScanStartMs))
            << "Finished scanning local media : " << ScanClock::timeText(mClock.timeOfDay());
}

void MediaScanHandler::slotSendScanLocalMediaErrorResponse(QString message) {
    if (isAborting()) {
        VORLYN_LOG(Logging::Info, "MediaScanHandler") << "Blocking media scan response due to abort scan";
        return;
    }
    VORLYN_LOG(Logging::Warning, "MediaScanHandler")
            .setEventName(QStringLiteral("MediaScanError"))
            .addMetadata(QStringLiteral("msg"), message)
        << message;
    emit signalSendScanLocalMediaErrorResponse(message);
}

void MediaScanHandler::slotMediaScanCoordinatorComplete() {
    VORLYN_LOG(Logging::Info, "MediaScanHandler") << "Quitting local media scan thread.";
    if (mScanThread)
        mScanThread->quit();
}

void MediaScanHandler::logThreadState(bool finished) {
    VORLYN_LOG(Logging::Info, "MediaScanHandler")
        << "Scan Thread: " << identity(mScanThread) << ".  Is thread finished: " << (finished ? "true" : "false");
}

void MediaScanHandler::slotMediaScanThreadFinished() {
    VORLYN_LOG(Logging::Info, "MediaScanHandler") << "Scan Thread Finished.";
    if (mScanThread) {
        logThreadState(mScanThread->isFinished());
        mScanThread->deleteLater();
    }
}

void MediaScanHandler::slotCompleteMediaScanCleanup() {
    VORLYN_LOG(Logging::Info, "MediaScanHandler") << "Alerting Media Scan is complete.";
    // The thread object is being destroyed: only its identity may be used, and it had finished.
    if (mScanThread)
        logThreadState(true);
    delete mCoordinator;
    mCoordinator = nullptr;
    mScanThread = nullptr;
    mAbortRequestCount = 0;
    VORLYN_LOG(Logging::Info, "MediaScanHandler")
        << "Emitting Signal that media scan is completely finished and ready for next scan command.";
    emit signalCurrentLocalMediaScanComplete();
}

}  // namespace Api
}  // namespace Vorlyn
