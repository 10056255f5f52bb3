/*
 * Takes the page's scan requests, checks their parameters and relays reports between the page and
 * the scan member. A start is a direct call whose answer goes straight back to the page.
 * Acknowledgements, aborts and the scan's reports travel instead as signals over queued
 * connections, which are made in the constructor and cut in the destructor. The handler keeps no
 * scan state of its own, so whether a new scan may start is for the scan object to answer.
 */
#include "library/RemoteLibraryScanHandler.h"

#include <QUrl>

#include "Util/src/LogStream.h"

namespace Vorlyn {
namespace Api {

namespace {

constexpr unsigned kDefaultBatchSize = 100;

// A value the page left out or set to null.
bool isAbsent(const QVariant& value) { return !value.isValid() || value.isNull(); }

}  // namespace

RemoteLibraryScanHandler::RemoteLibraryScanHandler(QObject* parent, cef_thread_id_t requestThread)
    : QObject(parent), m_scan(requestThread) {
    setObjectName(QStringLiteral("RemoteLibraryScanHandler"));
    connectScan();
}

// Runs while m_scan still exists, since members are destroyed after this body and the QObject base
// after them.
RemoteLibraryScanHandler::~RemoteLibraryScanHandler() { disconnectScan(); }

void RemoteLibraryScanHandler::connectScan() {
    // Queued both ways: the scan's reports come from its own work, and the page's requests reach
    // the scan through its event queue.
    connect(&m_scan, &RemoteLibraryScan::signalScanBatchResult, this, &RemoteLibraryScanHandler::slotOnScanBatchResult,
            Qt::QueuedConnection);
    connect(&m_scan, &RemoteLibraryScan::signalScanFailure, this, &RemoteLibraryScanHandler::slotOnScanFailure,
            Qt::QueuedConnection);
    connect(&m_scan, &RemoteLibraryScan::signalScanComplete, this, &RemoteLibraryScanHandler::slotOnScanComplete,
            Qt::QueuedConnection);
    connect(this, &RemoteLibraryScanHandler::signalAbortScan, &m_scan, &RemoteLibraryScan::slotOnAbortScan,
            Qt::QueuedConnection);
    // Queued like the abort above, so an acknowledgement followed by an abort reaches the scan in
    // that order.
    connect(this, &RemoteLibraryScanHandler::signalBatchProcessed, &m_scan, &RemoteLibraryScan::slotOnBatchProcessed,
            Qt::QueuedConnection);
}

// Mirrors connectScan pair by pair; a connection added there needs its line here too.
void RemoteLibraryScanHandler::disconnectScan() {
    disconnect(&m_scan, &RemoteLibraryScan::signalScanBatchResult, this, &RemoteLibraryScanHandler::slotOnScanBatchResult);
    disconnect(&m_scan, &RemoteLibraryScan::signalScanFailure, this, &RemoteLibraryScanHandler::slotOnScanFailure);
    disconnect(&m_scan, &RemoteLibraryScan::signalScanComplete, this, &RemoteLibraryScanHandler::slotOnScanComplete);
    disconnect(this, &RemoteLibraryScanHandler::signalAbortScan, &m_scan, &RemoteLibraryScan::slotOnAbortScan);
    disconnect(this, &RemoteLibraryScanHandler::signalBatchProcessed, &m_scan, &RemoteLibraryScan::slotOnBatchProcessed);
}

// Each refusal returns before the scan is touched, so a bad request leaves it as it was.
bool RemoteLibraryScanHandler::scanRemoteLibrary(QVariantMap params) {
    const QVariant urlValue = params.value(QStringLiteral("url"));
    if (isAbsent(urlValue)) {
        VORLYN_LOG(Logging::Error, "RemoteLibraryScanHandler")
            .setEventName(QStringLiteral("RemoteLibraryScanNoURLProvided"));
        return false;
    }
    const QString url = urlValue.toString();
    // The renderer's requests reach the program's own schemes too (credentials among them): the
    // page may name a web address only.
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        parsed.host().isEmpty()) {
        VORLYN_LOG(Logging::Error, "RemoteLibraryScanHandler")
                .setEventName(QStringLiteral("RemoteLibraryScanUnsupportedURL"))
                .addMetadata(QStringLiteral("scheme"), scheme)
            << "Only http and https listings are scanned";
        return false;
    }

    unsigned batchSize = kDefaultBatchSize;
    const QVariant batchValue = params.value(QStringLiteral("batchSize"));
    if (!isAbsent(batchValue)) {
        bool converted = false;
        const unsigned value = batchValue.toUInt(&converted);
        // Text such as "abc" fails the conversion and keeps the default of 100, while "250"
        // becomes 250. A bad size is logged but does not refuse the scan.
        if (converted) {
            batchSize = value;
        } else {
            VORLYN_LOG(Logging::Error, "RemoteLibraryScanHandler")
                    .setEventName(QStringLiteral("RemoteLibraryScanInvalidBatchSize"))
                << "Using default size of " << kDefaultBatchSize;
        }
    }
    // Called directly, not through a signal, because the page needs the result as this method's
    // return value.
    return m_scan.start(url, batchSize);
}

// Returns once the id is posted, before the scan has handled it.
void RemoteLibraryScanHandler::scanBatchProcessed(uint batchId) { emit signalBatchProcessed(batchId); }

void RemoteLibraryScanHandler::abortCurrentScan() { emit signalAbortScan(); }

void RemoteLibraryScanHandler::slotOnScanBatchResult(QVariantList resultArray, bool finished, uint batchId) {
    emit signalSendScanResponse(resultArray, finished, batchId);
}

void RemoteLibraryScanHandler::slotOnScanFailure(QString message) { emit signalSendScanErrorResponse(message); }

void RemoteLibraryScanHandler::slotOnScanComplete() { emit signalCurrentScanComplete(); }

}  // namespace Api
}  // namespace Vorlyn
