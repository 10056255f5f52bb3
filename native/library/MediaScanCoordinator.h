#pragma once
// Runs one local-media scan on the scan thread the media scan handler made for it: opens the scan
// timestamp database of the request's "nameSpace" (emptied first for "performFullScan"), makes the
// media processor that batches the records to the page, runs one scanner per source of the
// request's "source" in order (a folder path, exactly "iTunes", or exactly "Windows Media
// Player"), logs the scan's metrics and finishes once the page has acknowledged every batch.
// A scanner that cannot be made or throws costs only its own source. An abort (the handler's
// abort count) stops before the next source; no report follows.
// Records: component "MediaScanCoordinator".
// Thread: made and destroyed on the renderer thread (after the scan thread has ended);
// slotBeginScanLocalMedia runs on the scan thread, slotMediaScanBatchFinished and abortRequested
// on the renderer thread. The processor is published to the renderer thread once it is complete,
// so an acknowledgement that comes before it is logged and ignored.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>

#include "library/MediaParserManager.h"
#include "library/MediaScanner.h"

namespace Vorlyn {

class MediaProcessor;
class MediaScanTimestampDatabase;

namespace Api {
class MediaScanHandler;
}

class MediaScanCoordinator : public QObject {
    Q_OBJECT
public:
    // `handler` outlives the coordinator; its acknowledgements and abort count are used.
    MediaScanCoordinator(const QVariantMap& request, Api::MediaScanHandler* handler,
                         ScanClock clock = ScanClock::system());
    ~MediaScanCoordinator() override;

    void setITunesLibraryFolder(const QString& folder) { m_iTunesLibraryFolder = folder; }
    // An abort is pending: ends the processor's wait for acknowledgements.
    void abortRequested();

signals:
    // Every batch has been acknowledged; the handler then ends the thread.
    void signalMediaScanComplete();

public slots:
    void slotBeginScanLocalMedia();

private slots:
    void slotMediaScanBatchFinished(uint batchId);

private:
    void scan();
    void scanFolder(const QString& folder);
    void scanITunes();
    void scanWMP();
    // Makes a scanner with `make`, runs it unless aborted, and logs `event` with the text of
    // whatever std::exception it throws.
    template <class Make>
    void runScanner(const char* event, Make make);
    void finishScan();

    QString m_iTunesLibraryFolder;
    MediaParserManager m_parserManager;
    QVariantMap m_request;
    QStringList m_sources;
    Api::MediaScanHandler* const m_handler;
    std::unique_ptr<MediaScanTimestampDatabase> m_timestampDatabase;
    std::unique_ptr<MediaProcessor> m_processor;
    // m_processor as the renderer thread may see it: set once the processor is complete.
    std::atomic<MediaProcessor*> m_publishedProcessor{nullptr};
    std::atomic<bool> m_finished{false};
    ScanClock m_clock;
    int64_t m_scanStartMs = 0;
};

}  // namespace Vorlyn
