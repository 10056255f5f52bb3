/*
 * Starts, aborts and clears away one scan at a time, and passes its results on as signals.
 * m_scanThread doubles as the busy mark: scanLocalMedia sets it and slotCompleteMediaScanCleanup
 * clears it. The normal end is a chain of events: the coordinator's completion quits the thread,
 * its finished signal schedules its deletion, and its destroyed signal runs the cleanup, which
 * announces the end. An abort raises m_abortRequestCount, which stops the scan's work and holds
 * back its results; abortCurrentLocalMediaScan returns at once, while abortScan waits for the
 * thread.
 */
#include "library/MediaScanHandler.h"

#include <QCoreApplication>
#include <QEvent>

#include "Util/src/LogStream.h"
#include "library/MediaScanCoordinator.h"

namespace Vorlyn {
namespace Api {

namespace {

// Uses only the address and never reads the object, so it also works for a thread that is being
// destroyed.
QString identity(const QThread* thread) { return QStringLiteral("0x%1").arg(quintptr(thread), 0, 16); }

}  // namespace

MediaScanHandler::MediaScanHandler(QObject* parent, ScanClock clock) : QObject(parent), m_clock(std::move(clock)) {
    setObjectName(QStringLiteral("MediaScanHandler"));
}

MediaScanHandler::~MediaScanHandler() {
    // The thread must have ended before the coordinator it runs goes.
    if (m_scanThread && m_scanThread->isRunning()) {
        // Must come before quit: quit only ends the event loop, which the thread reaches again
        // only after slotBeginScanLocalMedia returns, and that may be waiting for
        // acknowledgements.
        requestAbort();
        m_scanThread->quit();
        m_scanThread->wait();
    }
    delete m_coordinator;
    if (m_scanThread) {
        // Without these disconnects, deleting the thread would run slotCompleteMediaScanCleanup,
        // which would delete the coordinator a second time and emit from an object under
        // destruction.
        disconnect(m_scanThread, &QThread::finished, this, &MediaScanHandler::slotMediaScanThreadFinished);
        disconnect(m_scanThread, &QThread::destroyed, this, &MediaScanHandler::slotCompleteMediaScanCleanup);
        delete m_scanThread;
    }
}

bool MediaScanHandler::scanLocalMedia(QVariantMap params) {
    // Also refuses while a finished or aborted thread still awaits deletion; the next scan can
    // start once signalCurrentLocalMediaScanComplete has been emitted.
    if (m_scanThread) {
        VORLYN_LOG(Logging::Info, "MediaScanHandler").setEventName(QStringLiteral("ignoreMediaScanSinceAlreadyRunning"))
            << "Local Media Scan Job Ignored Due To Already Running Scan.";
        return false;
    }
    m_scanStartMs = m_clock.monotonicMs();
    m_scanThread = new QThread;
    m_coordinator = new MediaScanCoordinator(params, this, m_clock);
    // Set before the thread starts, so the scan thread can read the folder without a lock.
    m_coordinator->setITunesLibraryFolder(m_iTunesLibraryFolder);
    // Makes the queued started signal run slotBeginScanLocalMedia on the scan thread instead of
    // this one.
    m_coordinator->moveToThread(m_scanThread);
    connect(m_scanThread, &QThread::started, m_coordinator, &MediaScanCoordinator::slotBeginScanLocalMedia,
            Qt::QueuedConnection);
    connect(m_scanThread, &QThread::finished, this, &MediaScanHandler::slotMediaScanThreadFinished, Qt::QueuedConnection);
    // The thread object belongs to this object's thread and is deleted there, so the cleanup runs
    // directly, in the middle of that deletion.
    connect(m_scanThread, &QThread::destroyed, this, &MediaScanHandler::slotCompleteMediaScanCleanup);
    m_scanThread->start(QThread::InheritPriority);
    return true;
}

void MediaScanHandler::localMediaScanBatchProcessed(uint batchId) {
    VORLYN_LOG(Logging::Info, "MediaScanHandler") << "Local Media Scan Batch Processed API called for ID: " << batchId;
    // The coordinator is connected directly, so its work is done when this returns. Without a scan
    // there is no coordinator to receive the signal.
    emit signalMediaScanBatchFinished(batchId);
}

// The count goes up first, because the waiter that abortRequested wakes reads it to decide whether
// to stop.
void MediaScanHandler::requestAbort() {
    ++m_abortRequestCount;
    if (m_coordinator)
        m_coordinator->abortRequested();
}

// Does not wait. With a scan present, the completion signal follows from the cleanup once the
// thread has ended; without one it is emitted here, so the caller gets it in both cases.
void MediaScanHandler::abortCurrentLocalMediaScan() {
    if (m_coordinator || m_scanThread) {
        VORLYN_LOG(Logging::Info, "MediaScanHandler").setEventName(QStringLiteral("abortScanWebCommand"))
            << "Starting to abort current local media scan";
        requestAbort();
        if (m_scanThread)
            m_scanThread->quit();
        return;
    }
    VORLYN_LOG(Logging::Info, "MediaScanHandler").setEventName(QStringLiteral("abortScanWebCommandNotRunning"))
        << "No local scan to abort";
    emit signalCurrentLocalMediaScanComplete();
}

// Blocks until the scan thread has ended. Removing this object's queued calls also removes the
// thread's finished notice, which is why slotMediaScanThreadFinished is queued by hand afterwards;
// without it the thread would never be deleted and every later scan would be refused.
void MediaScanHandler::abortScan() {
    if (!m_scanThread || !m_scanThread->isRunning())
        return;
    const int64_t began = m_clock.monotonicMs();
    VORLYN_LOG(Logging::Info, "MediaScanHandler").setEventName(QStringLiteral("MediaScanHandlerAbortScan"))
        << "Scan in progress, aborting at " << ScanClock::timeText(m_clock.timeOfDay());
    requestAbort();
    m_scanThread->quit();
    // Cannot deadlock on the scan's signals to this object, as they are queued and the scan thread
    // does not wait for their delivery.
    m_scanThread->wait();
    VORLYN_LOG(Logging::Info, "MediaScanHandler")
            .setEventName(QStringLiteral("timeToAbortScan"))
            .addMetadata(QStringLiteral("msec"), qint64(m_clock.monotonicMs() - began))
        << "Coordinator thread done at " << ScanClock::timeText(m_clock.timeOfDay());
    // What the scan queued for this object before it ended belongs to the aborted scan: the count
    // is reset below, and none of it may reach the page afterwards.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    // Queued rather than called: a deferred deletion asked for outside any event delivery (the
    // renderer's toolkit events are delivered without an event loop) would never be carried out.
    QMetaObject::invokeMethod(this, &MediaScanHandler::slotMediaScanThreadFinished, Qt::QueuedConnection);
    // Reset only after the thread has ended and its queued results are gone; earlier, the scan
    // could carry on or a late batch could pass the isAborting check.
    m_abortRequestCount = 0;
    VORLYN_LOG(Logging::Info, "MediaScanHandler").setEventName(QStringLiteral("MediaScanHandlerAbortScan"))
        << "Abort done at " << ScanClock::timeText(m_clock.timeOfDay());
}

void MediaScanHandler::slotSendScanLocalMediaResponse(QVariantList resultArray, bool finish, uint id) {
    // A batch held back here is never acknowledged, which is harmless to the scan thread because
    // the same abort ends its wait.
    if (isAborting()) {
        VORLYN_LOG(Logging::Info, "MediaScanHandler") << "Blocking media scan response due to abort scan";
        return;
    }
    emit signalSendScanLocalMediaResponse(resultArray, finish, id);
    // Measures up to the handing over of the last batch, not its acknowledgement.
    if (finish)
        VORLYN_LOG(Logging::Info, "MediaScanHandler")
                .setEventName(QStringLiteral("CompleteScanTotalTime"))
                .addMetadata(QStringLiteral("msec"), qint64(m_clock.monotonicMs() - m_scanStartMs))
            << "Finished scanning local media : " << ScanClock::timeText(m_clock.timeOfDay());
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
    // This call arrives queued, so the cleanup may already have cleared the pointer.
    if (m_scanThread)
        m_scanThread->quit();
}

void MediaScanHandler::logThreadState(bool finished) {
    VORLYN_LOG(Logging::Info, "MediaScanHandler")
        << "Scan Thread: " << identity(m_scanThread) << ".  Is thread finished: " << (finished ? "true" : "false");
}

void MediaScanHandler::slotMediaScanThreadFinished() {
    VORLYN_LOG(Logging::Info, "MediaScanHandler") << "Scan Thread Finished.";
    if (m_scanThread) {
        logThreadState(m_scanThread->isFinished());
        // Deletion happens later from the event loop and triggers the cleanup through destroyed.
        // Asking for it twice does no harm.
        m_scanThread->deleteLater();
    }
}

void MediaScanHandler::slotCompleteMediaScanCleanup() {
    VORLYN_LOG(Logging::Info, "MediaScanHandler") << "Alerting Media Scan is complete.";
    // The thread object is being destroyed: only its identity may be used, and it had finished.
    if (m_scanThread)
        logThreadState(true);
    // The coordinator lived on the scan thread, so it may be deleted from here only because that
    // thread has ended.
    delete m_coordinator;
    m_coordinator = nullptr;
    m_scanThread = nullptr;
    // A count left above 0 would make the next scan stop before its first source.
    m_abortRequestCount = 0;
    VORLYN_LOG(Logging::Info, "MediaScanHandler")
        << "Emitting Signal that media scan is completely finished and ready for next scan command.";
    // Emitted last, with all state reset, so that a receiver may start the next scan from within
    // this signal.
    emit signalCurrentLocalMediaScanComplete();
}

}  // namespace Api
}  // namespace Vorlyn
