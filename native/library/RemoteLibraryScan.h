#pragma once
// One remote library scan at a time: downloads a listing (comma-separated text whose first line
// names the columns) from a URL and hands its tracks, as maps from column name to text, in
// numbered batches of at most the batch size, one batch at a time: the next goes out once the
// page acknowledged the one before. Batch ids run 1, 2, 3 ... per scan; the last batch says so.
// A scan ends with signalScanComplete once the last batch is out and the download succeeded, or
// with signalScanFailure and the error's name alone ("CANCELED" after an abort,
// "ERR_CSV_PARSE_FAILED", an engine error name such as "ERR_FAILED" for an HTTP status of 400 or
// more).
// The download and the parsing are a RemoteLibraryScanCoordinator's, on a worker thread made per
// scan. Log component "RemoteLibraryScan".
// Thread: lives on the renderer thread (its toolkit events are processed there); the signals are
// emitted there. Destroying it aborts a running scan and waits for every worker thread to end.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVariantList>

#include <boost/intrusive_ptr.hpp>

#include "platform/cef/cef_types.h"

namespace Vorlyn {

class RemoteLibraryScanCoordinator;

class RemoteLibraryScan : public QObject {
    Q_OBJECT

public:
    // `requestThread`: the engine thread the download is made and reported on.
    explicit RemoteLibraryScan(cef_thread_id_t requestThread = TID_RENDERER);
    ~RemoteLibraryScan() override;
    RemoteLibraryScan(const RemoteLibraryScan&) = delete;
    RemoteLibraryScan& operator=(const RemoteLibraryScan&) = delete;

    // Starts a scan of `url`; false (and nothing changes) while one runs. A batch size of 0 is
    // logged and taken as 100.
    bool start(const QString& url, unsigned int batchSize);

signals:
    void signalScanBatchResult(QVariantList resultList, bool finished, uint batchId);
    void signalScanFailure(QString message);
    // Also answers an abort while no scan runs.
    void signalScanComplete();

public slots:
    void slotOnAbortScan();
    // The page processed a batch; the next one may go.
    void slotOnBatchProcessed(uint batchId);

private slots:
    void slotScanThreadReady();
    void slotLibraryMetadataReady(uint numAvail, bool finished);
    void slotScanRequestComplete(QString error);

private:
    void sendBatchResults();
    void notifyComplete();

    const cef_thread_id_t m_requestThread;
    QString m_url;
    unsigned m_batchSize = 100;
    unsigned m_batchCount = 0;
    bool m_running = false;
    bool m_sendNextBatchWhenAvailable = false;
    bool m_allBatchesReady = false;
    bool m_requestComplete = false;
    bool m_firstBatchSent = false;
    bool m_aborting = false;
    bool m_lastBatchSent = false;
    QString m_error;
    boost::intrusive_ptr<RemoteLibraryScanCoordinator> m_coordinator;
    // Reports of a coordinator arrive queued; those of an earlier scan carry an older id and are
    // not taken for the running scan's.
    unsigned m_scanId = 0;
    QList<QMetaObject::Connection> m_connections;
    // Worker threads not yet ended, the running scan's and those of earlier scans whose request
    // has not ended yet.
    QList<QPointer<QThread>> m_workers;
};

}  // namespace Vorlyn
