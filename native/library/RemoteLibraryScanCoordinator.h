#pragma once
// The worker of one remote library scan: downloads the listing with an engine URL request into a
// StreamLockBuffer, parses what has arrived in blocks of kReadBlock bytes on its own thread and
// collects the track maps for the scan object (RemoteLibraryScan), which takes them in batches.
// Parsing never waits for the page: every track is collected as the download comes in.
//
// Lifetime: counted. The scan holds one reference while the scan runs, the request holds one
// until its outcome has arrived; when the last goes, the worker thread is asked to quit, and the
// thread's end deletes the coordinator there (the scan connects that). So the buffer, the
// coordinator and its thread outlive the request, and the request client never reaches them
// afterwards: the destructor detaches it first.
// Log component "RemoteLibraryScanCoordinator".
// Thread: lives on its worker thread (the slots, the parsing); startRequest, abort and the
// request's callbacks run on other threads, as their comments say.

#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <boost/intrusive_ptr.hpp>

#include "library/RemoteLibraryScanMetadataParse.h"
#include "library/StreamLockBuffer.h"
#include "library/StreamWriterRequestClient.h"
#include "library/StreamWriterRequestClientObserver.h"
#include "net/ThreadSafeCefURLRequestWrapper.h"
#include "platform/cef/cef_request.h"
#include "platform/cef/cef_types.h"

namespace Vorlyn {

class RemoteLibraryScanCoordinator : public QObject, public StreamWriterRequestClientObserver {
    Q_OBJECT

public:
    static constexpr unsigned kReadBlock = 10240;
    // The end of a scan whose download succeeded: the engine's name of no error.
    static const QString kNoError;

    // `requestThread` is the engine thread the request is made and reported on.
    RemoteLibraryScanCoordinator(unsigned batchSize, cef_thread_id_t requestThread);
    ~RemoteLibraryScanCoordinator() override;
    RemoteLibraryScanCoordinator(const RemoteLibraryScanCoordinator&) = delete;
    RemoteLibraryScanCoordinator& operator=(const RemoteLibraryScanCoordinator&) = delete;

    // Starts the GET of `url` (skipping the engine's cache), unless the scan was aborted first.
    // Thread: the scan's.
    void startRequest(const QString& url);
    // Ends parsing, drops the bytes and tracks not yet taken, cancels the request and reports
    // `reason` as the scan's end, unless an end was reported already. Thread: any.
    void abort(const QString& reason);

    // Moves up to `maxCount` of the oldest waiting tracks into `list`; answers how many.
    unsigned takeBatch(QVariantList& list, unsigned maxCount);
    unsigned availableCount();

    // StreamWriterRequestClientObserver, on the request's thread.
    void requestUploadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) override;
    void requestUpdated(CefRefPtr<CefURLRequest> request, int64 current, int64 total) override;
    void requestSuccessful(CefRefPtr<CefURLRequest> request, cef_errorcode_t error, CefRefPtr<CefResponse> response,
                           HTTPStatus::Code status) override;
    void requestCanceled(CefRefPtr<CefURLRequest> request, cef_errorcode_t error) override;
    void requestFailure(CefRefPtr<CefURLRequest> request, cef_errorcode_t error) override;

signals:
    // `numAvail` tracks wait; `finished`: every track is parsed, no more will come.
    void signalLibraryMetadataReady(uint numAvail, bool finished);
    // The scan's end: "ERR_NONE", "CANCELED", "ERR_CSV_PARSE_FAILED" or an engine error name.
    void singalScanComplete(QString error);
    void signalRequestUpdate();
    void signalRequestComplete(QString error);

private slots:
    void slotRequestUpdated();
    void slotRequestComplete(QString error);

private:
    friend void intrusive_ptr_add_ref(RemoteLibraryScanCoordinator* coordinator);
    friend void intrusive_ptr_release(RemoteLibraryScanCoordinator* coordinator);

    // Parses every block the buffer holds; answers the number of tracks waiting.
    unsigned getMetadataFromStream();
    unsigned appendTracks(const QVariantList& list);
    void clearTracks();
    // Emits signalRequestComplete once: the first end reported is the scan's.
    void reportComplete(const QString& reason);
    // The request's outcome has arrived: the request's reference goes.
    void requestEnded();

    std::atomic<int> m_references{0};
    QMutex m_tracksMutex;
    QVariantList m_tracks;
    StreamLockBuffer m_buffer;
    // Set by the end of parsing or by an abort, on either thread.
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_aborted{false};
    // The first abort's reason is the scan's end.
    QMutex m_abortMutex;
    QString m_abortReason;
    std::atomic<bool> m_completeReported{false};
    // The worker's: the block that saw the end of the stream has been parsed.
    bool m_endOfStreamParsed = false;
    unsigned m_batchSize;
    RemoteLibraryScanMetadataParse m_metadataParse;
    CefRefPtr<CefRequest> m_request;
    CefRefPtr<StreamWriterRequestClient> m_client;
    CefRefPtr<ThreadSafeCefURLRequestWrapper> m_requestWrapper;
};

void intrusive_ptr_add_ref(RemoteLibraryScanCoordinator* coordinator);
void intrusive_ptr_release(RemoteLibraryScanCoordinator* coordinator);

}  // namespace Vorlyn
