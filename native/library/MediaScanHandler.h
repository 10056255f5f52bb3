#pragma once
// The page object "MediaScanHandler" of "MediaLib": the page starts a scan of the user's local
// music (folders, the iTunes library, the Windows Media Player library) with scanLocalMedia,
// receives the records in batches (signalSendScanLocalMediaResponse), acknowledges each batch
// (localMediaScanBatchProcessed) and may abort. Each scan runs a MediaScanCoordinator on a thread
// of its own; at most one scan exists at a time, and signalCurrentLocalMediaScanComplete says when
// the next may start. Once an abort is pending nothing more of the scan reaches the page.
// Records: component "MediaScanHandler".
// Thread: the renderer thread; the scan thread reads only the abort count. abortScan and the
// destructor block until the scan thread has ended; an abort also ends a wait for
// acknowledgements, so a page that stopped acknowledging cannot hold them up.

#include <QObject>
#include <QString>
#include <QThread>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>

#include "library/MediaScanner.h"

namespace Vorlyn {

class MediaScanCoordinator;

namespace Api {

class MediaScanHandler : public QObject {
    Q_OBJECT
public:
    explicit MediaScanHandler(QObject* parent = nullptr, ScanClock clock = ScanClock::system());
    ~MediaScanHandler() override;

    // Stops a running scan and waits for its thread (application quit, module reset).
    void abortScan();
    // The folder of the iTunes library file, handed to every new scan; empty when none was found.
    void setITunesLibraryFolder(const QString& folder) { m_iTunesLibraryFolder = folder; }
    bool isAborting() const { return m_abortRequestCount.load() != 0; }
    // What the media processor of a scan reads: not 0 while an abort is pending.
    const std::atomic<int>* abortRequestCount() const { return &m_abortRequestCount; }

    // Starts a scan of `params` ("nameSpace", "performFullScan", "source", "batchSizes",
    // "extension"); false when a scan exists.
    Q_INVOKABLE bool scanLocalMedia(QVariantMap params);
    Q_INVOKABLE void localMediaScanBatchProcessed(uint batchId);
    // Asks the running scan to stop; without one, reports completion at once.
    Q_INVOKABLE void abortCurrentLocalMediaScan();

signals:
    void signalSendScanLocalMediaResponse(QVariantList resultArray, bool finish, uint ID);
    void signalSendScanLocalMediaErrorResponse(QString message);
    void signalMediaScanBatchFinished(uint batchId);
    void signalCurrentLocalMediaScanComplete();

public slots:
    void slotSendScanLocalMediaResponse(QVariantList resultArray, bool finish, uint id);
    void slotSendScanLocalMediaErrorResponse(QString message);
    void slotMediaScanCoordinatorComplete();

private slots:
    void slotMediaScanThreadFinished();
    void slotCompleteMediaScanCleanup();

private:
    // Counts an abort and wakes the scan thread wherever it waits.
    void requestAbort();
    void logThreadState(bool finished);

    std::atomic<int> m_abortRequestCount{0};
    QString m_iTunesLibraryFolder;
    MediaScanCoordinator* m_coordinator = nullptr;
    QThread* m_scanThread = nullptr;
    ScanClock m_clock;
    int64_t m_scanStartMs = 0;
};

}  // namespace Api
}  // namespace Vorlyn
