#pragma once
// The page object "RemoteLibraryScanHandler" of "MediaLib": the page scans a library listing that
// lives at an http or https URL. It starts a scan with {"url", "batchSize"} (default 100), gets
// the listing's tracks through signalSendScanResponse in numbered batches, acknowledges each with
// scanBatchProcessed (the next batch waits for that), and sees signalCurrentScanComplete, or
// signalSendScanErrorResponse with the scan's error name; abortCurrentScan stops a scan at any
// time. The work is the RemoteLibraryScan's, on its own thread; this object checks the page's
// parameters and relays in both directions, queued.
// Log component "RemoteLibraryScanHandler".
// Thread: the renderer thread: created, called and destroyed there; the page's signals are
// emitted there.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "library/RemoteLibraryScan.h"

namespace Vorlyn {
namespace Api {

class RemoteLibraryScanHandler : public QObject {
    Q_OBJECT

public:
    // `requestThread`: the engine thread the scan's downloads are made on.
    explicit RemoteLibraryScanHandler(QObject* parent = nullptr, cef_thread_id_t requestThread = TID_RENDERER);
    ~RemoteLibraryScanHandler() override;

    // True when a scan was started; false without an http(s) "url", or while a scan runs (which
    // goes on undisturbed). A "batchSize" that is no unsigned number, or 0, is logged and taken
    // as 100.
    Q_INVOKABLE bool scanRemoteLibrary(QVariantMap params);
    Q_INVOKABLE void scanBatchProcessed(uint batchId);
    Q_INVOKABLE void abortCurrentScan();

signals:
    void signalSendScanResponse(QVariantList resultArray, bool finish, uint batchId);
    void signalSendScanErrorResponse(QString message);
    void signalCurrentScanComplete();
    void signalAbortScan();
    void signalBatchProcessed(uint batchId);

private slots:
    void slotOnScanBatchResult(QVariantList resultArray, bool finished, uint batchId);
    void slotOnScanFailure(QString message);
    void slotOnScanComplete();

private:
    void connectScan();
    void disconnectScan();

    RemoteLibraryScan m_scan;
};

}  // namespace Api
}  // namespace Vorlyn
