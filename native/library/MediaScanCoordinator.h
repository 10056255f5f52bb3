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

    void setITunesLibraryFolder(const QString& folder) { mITunesLibraryFolder = folder; }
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

    QString mITunesLibraryFolder;
    MediaParserManager mParserManager;
    QVariantMap mRequest;
    QStringList mSources;
    Api::MediaScanHandler* const mHandler;
    std::unique_ptr<MediaScanTimestampDatabase> mTimestampDatabase;
    std::unique_ptr<MediaProcessor> mProcessor;
    // mProcessor as the renderer thread may see it: set once the processor is complete.
    std::atomic<MediaProcessor*> mPublishedProcessor{nullptr};
    std::atomic<bool> mFinished{false};
    ScanClock mClock;
    int64_t mScanStartMs = 0;
};

}  // namespace Vorlyn
