#include "library/RemoteLibraryScan.h"

#include "Util/src/LogStream.h"
#include "library/RemoteLibraryScanCoordinator.h"

namespace Vorlyn {

namespace {

const QString kCanceled = QStringLiteral("CANCELED");
constexpr unsigned kDefaultBatchSize = 100;

}  // namespace

RemoteLibraryScan::RemoteLibraryScan(cef_thread_id_t requestThread) : mRequestThread(requestThread) {
    setObjectName(QStringLiteral("RemoteLibraryScan"));
}

RemoteLibraryScan::~RemoteLibraryScan() {
    if (mRunning)
        mCoordinator->abort(kCanceled);
    for (const QMetaObject::Connection& connection : mConnections)
        disconnect(connection);
    mCoordinator.reset();
    // Each worker's end deletes its coordinator there, which detaches it from its request.
    for (const QPointer<QThread>& worker : mWorkers) {
        if (!worker)
            continue;
        worker->quit();
        worker->wait();
        delete worker.data();
    }
}

bool RemoteLibraryScan::start(const QString& url, unsigned int batchSize) {
    if (mRunning) {
        VORLYN_LOG(Logging::Info, "RemoteLibraryScan") << "RemoteLibraryScan scan asked to start, but already running";
        return false;
    }
    if (batchSize == 0) {
        // No batch would ever hold a track.
        VORLYN_LOG(Logging::Error, "RemoteLibraryScan").setEventName(QStringLiteral("RemoteLibraryScanInvalidBatchSize"))
            << "Using default size of " << kDefaultBatchSize;
        batchSize = kDefaultBatchSize;
    }
    VORLYN_LOG(Logging::Info, "RemoteLibraryScan") << "RemoteLibraryScan scan started";
    mRunning = true;
    mUrl = url;
    mBatchSize = batchSize;
    mBatchCount = 0;
    mSendNextBatchWhenAvailable = false;
    mAllBatchesReady = false;
    mRequestComplete = false;
    mFirstBatchSent = false;
    mAborting = false;
    mLastBatchSent = false;
    mError.clear();
    const unsigned scanId = ++mScanId;

    QThread* thread = new QThread;
    mCoordinator = new RemoteLibraryScanCoordinator(batchSize, mRequestThread);
    mCoordinator->moveToThread(thread);
    // The coordinator goes with its thread's end, on that thread; the thread object afterwards, here.
    connect(thread, &QThread::finished, mCoordinator.get(), &QObject::deleteLater, Qt::DirectConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    mWorkers.removeAll(QPointer<QThread>());
    mWorkers.append(thread);

    mConnections << connect(
        thread, &QThread::started, this,
        [this, scanId] {
            if (scanId == mScanId)
                slotScanThreadReady();
        },
        Qt::QueuedConnection);
    mConnections << connect(
        mCoordinator.get(), &RemoteLibraryScanCoordinator::signalLibraryMetadataReady, this,
        [this, scanId](uint numAvail, bool finished) {
            if (scanId == mScanId) {
                slotLibraryMetadataReady(numAvail, finished);
                return;
            }
            VORLYN_LOG(Logging::Error, "RemoteLibraryScan")
                .setEventName(QStringLiteral("RemoteLibraryScanMetadataUpdateAfterScanFinished"));
        },
        Qt::QueuedConnection);
    mConnections << connect(
        mCoordinator.get(), &RemoteLibraryScanCoordinator::singalScanComplete, this,
        [this, scanId](const QString& error) {
            if (scanId == mScanId) {
                slotScanRequestComplete(error);
                return;
            }
            VORLYN_LOG(Logging::Error, "RemoteLibraryScan")
                .setEventName(QStringLiteral("RemoteLibraryScanCompleteAfterScanFinished"));
        },
        Qt::QueuedConnection);
    thread->start(QThread::InheritPriority);
    return true;
}

void RemoteLibraryScan::slotScanThreadReady() {
    if (mCoordinator)
        mCoordinator->startRequest(mUrl);
}

void RemoteLibraryScan::slotLibraryMetadataReady(uint numAvail, bool finished) {
    if (!mRunning) {
        VORLYN_LOG(Logging::Error, "RemoteLibraryScan")
            .setEventName(QStringLiteral("RemoteLibraryScanMetadataUpdateAfterScanFinished"));
        return;
    }
    mAllBatchesReady = finished;
    VORLYN_LOG(Logging::Debug, "RemoteLibraryScan")
        << "Metadata available " << numAvail << " mAllBatchesReady " << finished << " mSendNextBatchWhenAvailable "
        << mSendNextBatchWhenAvailable;
    // After an abort only the end is reported, and after the last batch nothing more goes out.
    if (mAborting || mLastBatchSent)
        return;
    if (mFirstBatchSent && !mSendNextBatchWhenAvailable)
        return;
    // The count reported may be stale: batches sent since have taken from it.
    if (mCoordinator->availableCount() >= mBatchSize || mAllBatchesReady) {
        mFirstBatchSent = true;
        sendBatchResults();
    }
}

void RemoteLibraryScan::slotOnBatchProcessed(uint batchId) {
    VORLYN_LOG(Logging::Info, "RemoteLibraryScan")
        .setEventName(QStringLiteral("RemoteLibraryScanBatchProcessed"))
        .addMetadata(QStringLiteral("batchId"), batchId);
    if (!mRunning) {
        VORLYN_LOG(Logging::Info, "RemoteLibraryScan") << "Batch processed received, but scan is not running " << batchId;
        return;
    }
    if (mAborting || mLastBatchSent)
        return;
    mSendNextBatchWhenAvailable = true;
    if (mCoordinator->availableCount() >= mBatchSize || mAllBatchesReady)
        sendBatchResults();
}

void RemoteLibraryScan::sendBatchResults() {
    mSendNextBatchWhenAvailable = false;
    QVariantList batch;
    mCoordinator->takeBatch(batch, mBatchSize);
    if (mAllBatchesReady && mCoordinator->availableCount() == 0)
        mLastBatchSent = true;
    ++mBatchCount;
    emit signalScanBatchResult(batch, mLastBatchSent, mBatchCount);
    if (mLastBatchSent && mRequestComplete && mRunning) {
        VORLYN_LOG(Logging::Debug, "RemoteLibraryScan") << "notify complete via send batch results";
        notifyComplete();
    }
}

void RemoteLibraryScan::slotScanRequestComplete(QString error) {
    if (!mRunning) {
        VORLYN_LOG(Logging::Error, "RemoteLibraryScan")
            .setEventName(QStringLiteral("RemoteLibraryScanCompleteAfterScanFinished"));
        return;
    }
    VORLYN_LOG(Logging::Info, "RemoteLibraryScan")
        .setEventName(QStringLiteral("RemoteLibraryScanCompleteReceived"))
        .addMetadata(QStringLiteral("error"), error);
    mRequestComplete = true;
    // A download that ended well just as the page aborted is still an aborted scan.
    mError = mAborting ? kCanceled : error;
    if (mLastBatchSent || mError != RemoteLibraryScanCoordinator::kNoError) {
        VORLYN_LOG(Logging::Debug, "RemoteLibraryScan") << "notify complete via scan request complete";
        notifyComplete();
    }
}

void RemoteLibraryScan::notifyComplete() {
    VORLYN_LOG(Logging::Info, "RemoteLibraryScan")
        .setEventName(QStringLiteral("RemoteLibraryScanComplete"))
        .addMetadata(QStringLiteral("error"), mError);
    if (mError == RemoteLibraryScanCoordinator::kNoError)
        emit signalScanComplete();
    else
        emit signalScanFailure(mError);
    for (const QMetaObject::Connection& connection : mConnections)
        disconnect(connection);
    mConnections.clear();
    // The worker ends once its request has ended too, and then deletes itself and the coordinator.
    mCoordinator.reset();
    mRunning = false;
}

void RemoteLibraryScan::slotOnAbortScan() {
    if (!mRunning) {
        VORLYN_LOG(Logging::Info, "RemoteLibraryScan") << "Scan asked to be aborted, but was not running.";
        emit signalScanComplete();
        return;
    }
    if (mAborting) {
        VORLYN_LOG(Logging::Error, "RemoteLibraryScan").setEventName(QStringLiteral("RemoteLibraryScanAlreadyAborting"))
            << "Scan is already aborting";
        return;
    }
    mAborting = true;
    VORLYN_LOG(Logging::Info, "RemoteLibraryScan").setEventName(QStringLiteral("RemoteLibraryScanAbort"))
        << "Aborting remote library scan.";
    if (mRequestComplete) {
        // The coordinator has reported its end already and will report nothing more.
        mError = kCanceled;
        notifyComplete();
        return;
    }
    mCoordinator->abort(kCanceled);
}

}  // namespace Vorlyn
