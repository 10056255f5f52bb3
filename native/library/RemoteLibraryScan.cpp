/*
 * Paces a download against the page that consumes it. start builds a worker thread and a
 * coordinator on it; the coordinator's queued reports and the page's acknowledgments then meet in
 * the slots here, which run on this object's thread. Both paths lead to sendBatchResults, which
 * sends when a full batch waits or the listing has been parsed to its end. Success needs two
 * events in either order, the last batch sent and the request complete, so both sendBatchResults
 * and slotScanRequestComplete can call notifyComplete, which tears the scan down.
 */
#include "library/RemoteLibraryScan.h"

#include "Util/src/LogStream.h"
#include "library/RemoteLibraryScanCoordinator.h"

namespace Vorlyn {

namespace {

const QString kCanceled = QStringLiteral("CANCELED");
constexpr unsigned kDefaultBatchSize = 100;

}  // namespace

RemoteLibraryScan::RemoteLibraryScan(cef_thread_id_t requestThread) : m_requestThread(requestThread) {
    setObjectName(QStringLiteral("RemoteLibraryScan"));
}

RemoteLibraryScan::~RemoteLibraryScan() {
    // m_coordinator is set for as long as m_running is true, so it needs no null check here.
    if (m_running)
        m_coordinator->abort(kCanceled);
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_coordinator.reset();
    // Each worker's end deletes its coordinator there, which detaches it from its request.
    for (const QPointer<QThread>& worker : m_workers) {
        // A worker that ended earlier has been deleted through its finished signal, which leaves
        // this pointer null.
        if (!worker)
            continue;
        worker->quit();
        // The coordinator is deleted on the worker while it finishes, so waiting here also waits
        // for that. Deleting the thread object afterwards drops its own pending deleteLater.
        worker->wait();
        delete worker.data();
    }
}

bool RemoteLibraryScan::start(const QString& url, unsigned int batchSize) {
    if (m_running) {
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
    m_running = true;
    m_url = url;
    m_batchSize = batchSize;
    m_batchCount = 0;
    m_sendNextBatchWhenAvailable = false;
    m_allBatchesReady = false;
    m_requestComplete = false;
    m_firstBatchSent = false;
    // Left set from a canceled scan, this flag would hold back the batches of the new one.
    m_aborting = false;
    m_lastBatchSent = false;
    m_error.clear();
    const unsigned scanId = ++m_scanId;

    QThread* thread = new QThread;
    m_coordinator = new RemoteLibraryScanCoordinator(batchSize, m_requestThread);
    // From here on the coordinator's queued slots run on the worker, while direct calls such as
    // takeBatch still run on the caller's thread.
    m_coordinator->moveToThread(thread);
    // The coordinator goes with its thread's end, on that thread; the thread object afterwards, here.
    connect(thread, &QThread::finished, m_coordinator.get(), &QObject::deleteLater, Qt::DirectConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Drops the entries whose threads have been deleted since, so the list doesn't grow with each
    // scan.
    m_workers.removeAll(QPointer<QThread>());
    m_workers.append(thread);

    m_connections << connect(
        thread, &QThread::started, this,
        [this, scanId] {
            // Reports already posted are still delivered after a disconnect, hence the id check
            // here and in the two handlers below.
            if (scanId == m_scanId)
                slotScanThreadReady();
        },
        Qt::QueuedConnection);
    m_connections << connect(
        m_coordinator.get(), &RemoteLibraryScanCoordinator::signalLibraryMetadataReady, this,
        [this, scanId](uint numAvail, bool finished) {
            if (scanId == m_scanId) {
                slotLibraryMetadataReady(numAvail, finished);
                return;
            }
            VORLYN_LOG(Logging::Error, "RemoteLibraryScan")
                .setEventName(QStringLiteral("RemoteLibraryScanMetadataUpdateAfterScanFinished"));
        },
        Qt::QueuedConnection);
    m_connections << connect(
        m_coordinator.get(), &RemoteLibraryScanCoordinator::singalScanComplete, this,
        [this, scanId](const QString& error) {
            if (scanId == m_scanId) {
                slotScanRequestComplete(error);
                return;
            }
            VORLYN_LOG(Logging::Error, "RemoteLibraryScan")
                .setEventName(QStringLiteral("RemoteLibraryScanCompleteAfterScanFinished"));
        },
        Qt::QueuedConnection);
    // Started last, so that the started signal finds its connection in place.
    thread->start(QThread::InheritPriority);
    return true;
}

void RemoteLibraryScan::slotScanThreadReady() {
    // Null when the scan ended before its thread was up. The call is direct, so the request is
    // made from this thread and not from the worker.
    if (m_coordinator)
        m_coordinator->startRequest(m_url);
}

void RemoteLibraryScan::slotLibraryMetadataReady(uint numAvail, bool finished) {
    // The id still matches between a scan's end and the next start, so a late report gets past the
    // check in start and is stopped here.
    if (!m_running) {
        VORLYN_LOG(Logging::Error, "RemoteLibraryScan")
            .setEventName(QStringLiteral("RemoteLibraryScanMetadataUpdateAfterScanFinished"));
        return;
    }
    m_allBatchesReady = finished;
    VORLYN_LOG(Logging::Debug, "RemoteLibraryScan")
        << "Metadata available " << numAvail << " mAllBatchesReady " << finished << " mSendNextBatchWhenAvailable "
        << m_sendNextBatchWhenAvailable;
    // After an abort only the end is reported, and after the last batch nothing more goes out.
    if (m_aborting || m_lastBatchSent)
        return;
    // The first batch needs no acknowledgment; each later one waits for the page to ask.
    if (m_firstBatchSent && !m_sendNextBatchWhenAvailable)
        return;
    // The count reported may be stale: batches sent since have taken from it.
    if (m_coordinator->availableCount() >= m_batchSize || m_allBatchesReady) {
        m_firstBatchSent = true;
        sendBatchResults();
    }
}

void RemoteLibraryScan::slotOnBatchProcessed(uint batchId) {
    VORLYN_LOG(Logging::Info, "RemoteLibraryScan")
        .setEventName(QStringLiteral("RemoteLibraryScanBatchProcessed"))
        .addMetadata(QStringLiteral("batchId"), batchId);
    // Normal for the last batch: the scan may already have ended by the time the page acknowledges
    // it.
    if (!m_running) {
        VORLYN_LOG(Logging::Info, "RemoteLibraryScan") << "Batch processed received, but scan is not running " << batchId;
        return;
    }
    if (m_aborting || m_lastBatchSent)
        return;
    // Remembered when too few tracks wait. With a batch size of 100 and 40 waiting nothing goes
    // out now, and the report that finds 100, or the end of the listing, sends the batch.
    m_sendNextBatchWhenAvailable = true;
    if (m_coordinator->availableCount() >= m_batchSize || m_allBatchesReady)
        sendBatchResults();
}

void RemoteLibraryScan::sendBatchResults() {
    // Cleared before the signal, so that an acknowledgment made by a directly connected receiver
    // isn't lost.
    m_sendNextBatchWhenAvailable = false;
    QVariantList batch;
    m_coordinator->takeBatch(batch, m_batchSize);
    // The last batch can be empty. If exactly 100 tracks went out as batch 1 before the finished
    // report came, batch 2 carries no tracks and only tells the page that the listing is over.
    if (m_allBatchesReady && m_coordinator->availableCount() == 0)
        m_lastBatchSent = true;
    ++m_batchCount;
    emit signalScanBatchResult(batch, m_lastBatchSent, m_batchCount);
    // A receiver called directly by the signal may have aborted and ended the scan, so m_running
    // is asked again.
    if (m_lastBatchSent && m_requestComplete && m_running) {
        VORLYN_LOG(Logging::Debug, "RemoteLibraryScan") << "notify complete via send batch results";
        notifyComplete();
    }
}

void RemoteLibraryScan::slotScanRequestComplete(QString error) {
    if (!m_running) {
        VORLYN_LOG(Logging::Error, "RemoteLibraryScan")
            .setEventName(QStringLiteral("RemoteLibraryScanCompleteAfterScanFinished"));
        return;
    }
    VORLYN_LOG(Logging::Info, "RemoteLibraryScan")
        .setEventName(QStringLiteral("RemoteLibraryScanCompleteReceived"))
        .addMetadata(QStringLiteral("error"), error);
    m_requestComplete = true;
    // A download that ended well just as the page aborted is still an aborted scan.
    m_error = m_aborting ? kCanceled : error;
    // A failure ends the scan at once, whatever is still unsent. After a success with batches left
    // the scan keeps running, and sendBatchResults ends it.
    if (m_lastBatchSent || m_error != RemoteLibraryScanCoordinator::kNoError) {
        VORLYN_LOG(Logging::Debug, "RemoteLibraryScan") << "notify complete via scan request complete";
        notifyComplete();
    }
}

void RemoteLibraryScan::notifyComplete() {
    VORLYN_LOG(Logging::Info, "RemoteLibraryScan")
        .setEventName(QStringLiteral("RemoteLibraryScanComplete"))
        .addMetadata(QStringLiteral("error"), m_error);
    if (m_error == RemoteLibraryScanCoordinator::kNoError)
        emit signalScanComplete();
    else
        emit signalScanFailure(m_error);
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    // The worker ends once its request has ended too, and then deletes itself and the coordinator.
    m_coordinator.reset();
    // Falls after the end signals, so a receiver that calls start directly from one of them is
    // still refused.
    m_running = false;
}

void RemoteLibraryScan::slotOnAbortScan() {
    if (!m_running) {
        VORLYN_LOG(Logging::Info, "RemoteLibraryScan") << "Scan asked to be aborted, but was not running.";
        emit signalScanComplete();
        return;
    }
    if (m_aborting) {
        VORLYN_LOG(Logging::Error, "RemoteLibraryScan").setEventName(QStringLiteral("RemoteLibraryScanAlreadyAborting"))
            << "Scan is already aborting";
        return;
    }
    m_aborting = true;
    VORLYN_LOG(Logging::Info, "RemoteLibraryScan").setEventName(QStringLiteral("RemoteLibraryScanAbort"))
        << "Aborting remote library scan.";
    // A scan still running at this point has downloaded well and is waiting for acknowledgments.
    if (m_requestComplete) {
        // The coordinator has reported its end already and will report nothing more.
        m_error = kCanceled;
        notifyComplete();
        return;
    }
    // The scan stays running until the coordinator's end comes back through
    // slotScanRequestComplete, and start is refused until then.
    m_coordinator->abort(kCanceled);
}

}  // namespace Vorlyn
