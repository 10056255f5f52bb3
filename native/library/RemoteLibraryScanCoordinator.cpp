/*
 * Turns a download into tracks that the scan can take in batches, across three roles of thread.
 * Request callbacks only signal, close the buffer or abort; the queued slots parse the buffer on
 * the worker; the scan's thread takes tracks from the list, which m_tracksMutex guards. A good end
 * closes the buffer, parses what is left, reports it as finished and then reports the end. An
 * abort can come from any of these threads and replaces that path. The object lives until both the
 * scan and the request have given back their references.
 */
#include "library/RemoteLibraryScanCoordinator.h"

#include <QThread>

#include <algorithm>
#include <vector>

#include "Util/src/LogStream.h"
#include "Util/src/NetErrorNames.h"
#include "ipc/TextConversion.h"
#include "net/URLRequestUtil.h"

namespace Vorlyn {

// Compared as text with the reported error names: only this one lets slotRequestComplete parse the
// rest and the scan end in success.
const QString RemoteLibraryScanCoordinator::kNoError = QStringLiteral("ERR_NONE");

RemoteLibraryScanCoordinator::RemoteLibraryScanCoordinator(unsigned batchSize, cef_thread_id_t requestThread)
    : m_batchSize(batchSize), m_requestWrapper(new ThreadSafeCefURLRequestWrapper(requestThread)) {
    setObjectName(QStringLiteral("RemoteLibraryScanCoordinator"));
    // Queued, so that parsing and the end run on the worker whichever thread reports.
    connect(this, &RemoteLibraryScanCoordinator::signalRequestUpdate, this,
            &RemoteLibraryScanCoordinator::slotRequestUpdated, Qt::QueuedConnection);
    connect(this, &RemoteLibraryScanCoordinator::signalRequestComplete, this,
            &RemoteLibraryScanCoordinator::slotRequestComplete, Qt::QueuedConnection);
}

RemoteLibraryScanCoordinator::~RemoteLibraryScanCoordinator() {
    // First of all: a callback of the request that runs now ends before the buffer and this go.
    if (m_client)
        m_client->detach();
    disconnect(this, nullptr, this, nullptr);
}

void intrusive_ptr_add_ref(RemoteLibraryScanCoordinator* coordinator) { coordinator->m_references.fetch_add(1); }

void intrusive_ptr_release(RemoteLibraryScanCoordinator* coordinator) {
    // fetch_sub returns the count before the subtraction, so 1 means the last reference. The
    // object isn't deleted here but by its thread's finished signal, on the worker. If the scan
    // ends before its download, the request's release is the one that gets here.
    if (coordinator->m_references.fetch_sub(1) == 1)
        coordinator->thread()->quit();
}

void RemoteLibraryScanCoordinator::startRequest(const QString& url) {
    // An abort that came before the worker was ready leaves nothing to request, and so no request
    // reference is taken.
    if (m_finished)
        return;
    m_request = createCefRequest(toCefString(url), UR_FLAG_SKIP_CACHE, CefString("GET"));
    m_client = new StreamWriterRequestClient(&m_buffer, this);
    // The request's reference, given back when its outcome arrives.
    intrusive_ptr_add_ref(this);
    // The reference is held before the request exists, so even an immediate outcome has one to
    // give back.
    m_requestWrapper->create(m_request, m_client);
}

void RemoteLibraryScanCoordinator::abort(const QString& reason) {
    {
        QMutexLocker lock(&m_abortMutex);
        // The first reason wins: a page's "CANCELED" isn't overwritten by the error name that the
        // canceled request reports later. Flag and reason change under one lock, so
        // slotRequestComplete can't see the flag without its reason.
        if (!m_aborted.exchange(true))
            m_abortReason = reason;
    }
    // Set before the buffer closes; otherwise a parse pass could take the closed buffer for the
    // regular end of the listing and report it finished.
    m_finished = true;
    m_buffer.close();
    m_buffer.clear();
    clearTracks();
    m_requestWrapper->cancel();
    // Does nothing when the download has already reported its end; slotRequestComplete then picks
    // up the abort's reason instead.
    reportComplete(reason);
}

void RemoteLibraryScanCoordinator::reportComplete(const QString& reason) {
    // The end is signaled once, though a cancel can lead to a second abort through
    // requestCanceled.
    if (!m_completeReported.exchange(true))
        emit signalRequestComplete(reason);
}

void RemoteLibraryScanCoordinator::requestEnded() { intrusive_ptr_release(this); }

unsigned RemoteLibraryScanCoordinator::takeBatch(QVariantList& list, unsigned maxCount) {
    QMutexLocker lock(&m_tracksMutex);
    // With 250 tracks waiting and a maximum of 100, the oldest 100 go and 150 stay; with 30
    // waiting, all 30 go.
    const int count = static_cast<int>(std::min<unsigned>(maxCount, static_cast<unsigned>(m_tracks.size())));
    list.append(m_tracks.mid(0, count));
    m_tracks.erase(m_tracks.begin(), m_tracks.begin() + count);
    return static_cast<unsigned>(count);
}

unsigned RemoteLibraryScanCoordinator::availableCount() {
    QMutexLocker lock(&m_tracksMutex);
    return static_cast<unsigned>(m_tracks.size());
}

unsigned RemoteLibraryScanCoordinator::appendTracks(const QVariantList& list) {
    QMutexLocker lock(&m_tracksMutex);
    m_tracks.append(list);
    // The total includes tracks from earlier passes that the scan hasn't taken yet; this is the
    // number the reports carry.
    return static_cast<unsigned>(m_tracks.size());
}

void RemoteLibraryScanCoordinator::clearTracks() {
    QMutexLocker lock(&m_tracksMutex);
    m_tracks.clear();
}

// Parses block after block until the buffer has no more for now, and returns how many tracks wait
// in the list, 0 after an abort.
unsigned RemoteLibraryScanCoordinator::getMetadataFromStream() {
    QVariantList tracks;
    std::vector<char> block;
    block.reserve(kReadBlock);
    for (;;) {
        unsigned read = 0;
        const int result = m_buffer.read(block, kReadBlock, &read);
        if (result != 0) {
            VORLYN_LOG(Logging::Error, "RemoteLibraryScanCoordinator")
                .setEventName(QStringLiteral("RemoteLibraryScanCoordReadBufferFailed"))
                .addMetadata(QStringLiteral("error"), result);
            break;
        }
        const bool endOfStream = m_buffer.isEndOfStream();
        // Once the buffer is closed the parser is given the end once, with an empty block when
        // the last bytes came earlier, so that a last line without a line end still counts.
        if (read == 0 && (!endOfStream || m_endOfStreamParsed))
            break;
        m_endOfStreamParsed = endOfStream;
        const int status = m_metadataParse.parseChunk(block, static_cast<int>(read), &tracks, endOfStream);
        if (status != RemoteLibraryScanMetadataParse::Complete && status != RemoteLibraryScanMetadataParse::Unfinished) {
            VORLYN_LOG(Logging::Error, "RemoteLibraryScanCoordinator")
                .setEventName(QStringLiteral("RemoteLibraryScanParseFailed"))
                .addMetadata(QStringLiteral("error"), status);
            // The tracks of the failing block never reach the page: the failure goes alone.
            abort(QStringLiteral("ERR_CSV_PARSE_FAILED"));
            return 0;
        }
        if (endOfStream && status == RemoteLibraryScanMetadataParse::Unfinished) {
            VORLYN_LOG(Logging::Warning, "RemoteLibraryScanCoordinator")
                .setEventName(QStringLiteral("RemoteLibraryScanLastRecordIncomplete"))
                << "The listing ends in an unfinished record, which is dropped";
        }
        // Full batches are handed over during the pass, so the page needn't wait for its end. With
        // a batch size of 100 and two blocks of 60 tracks, the second block brings 120, which are
        // appended and reported together.
        if (static_cast<unsigned>(tracks.size()) >= m_batchSize && !m_aborted) {
            VORLYN_LOG(Logging::Debug, "RemoteLibraryScanCoordinator") << "Creating batch " << tracks.size();
            const unsigned total = appendTracks(tracks);
            tracks.clear();
            emit signalLibraryMetadataReady(total, false);
        }
        // A short read means the buffer is drained for now; the next update signal starts another
        // pass.
        if (read != kReadBlock)
            break;
    }
    // Appending an empty list is harmless and still gives the current total.
    return m_aborted ? 0 : appendTracks(tracks);
}

void RemoteLibraryScanCoordinator::slotRequestUpdated() {
    if (m_finished)
        return;
    const unsigned waiting = getMetadataFromStream();
    // An abort during the pass ended the scan: nothing more is reported.
    if (m_finished)
        return;
    // Reported even when nothing waits, because the scan needs it to mark its last batch: an empty
    // listing gives (0, true).
    if (m_endOfStreamParsed) {
        m_finished = true;
        emit signalLibraryMetadataReady(waiting, true);
    } else if (waiting != 0) {
        emit signalLibraryMetadataReady(waiting, false);
    }
}

void RemoteLibraryScanCoordinator::slotRequestComplete(QString error) {
    VORLYN_LOG(Logging::Debug, "RemoteLibraryScanCoordinator") << "Request Complete " << error;
    // The rest of the buffer is parsed, and its finished report goes out before the end.
    if (error == kNoError)
        slotRequestUpdated();
    // An abort decides the end, also one that the parse of the rest made after the download
    // reported success.
    QString end = error;
    {
        QMutexLocker lock(&m_abortMutex);
        if (m_aborted)
            end = m_abortReason;
    }
    // Sent after the finished report from the same thread, so the scan's queued slots receive the
    // two in that order.
    emit singalScanComplete(end);
}

void RemoteLibraryScanCoordinator::requestUploadProgress(CefRefPtr<CefURLRequest>, int64, int64) {}

// Only a wake-up: the byte counts aren't needed, as a pass reads whatever the buffer holds.
void RemoteLibraryScanCoordinator::requestUpdated(CefRefPtr<CefURLRequest>, int64, int64) { emit signalRequestUpdate(); }

void RemoteLibraryScanCoordinator::requestSuccessful(CefRefPtr<CefURLRequest>, cef_errorcode_t error,
                                                     CefRefPtr<CefResponse>, HTTPStatus::Code status) {
    const QString name = cefErrorCodeToString(error);
    // Closed before the end is reported, so that the final pass on the worker sees the end of the
    // stream.
    m_buffer.close();
    reportComplete(name);
    VORLYN_LOG(Logging::Info, "RemoteLibraryScanCoordinator")
        << "Request Complete Successful: " << name << ", " << static_cast<int>(error) << ", "
        << HTTPStatus::toQString(status) << ", " << static_cast<int>(status);
    // Kept last in each of the three outcomes: it may give back the final reference, after which
    // the worker ends and deletes this object.
    requestEnded();
}

void RemoteLibraryScanCoordinator::requestCanceled(CefRefPtr<CefURLRequest>, cef_errorcode_t error) {
    const QString name = cefErrorCodeToString(error);
    abort(name);
    VORLYN_LOG(Logging::Error, "RemoteLibraryScanCoordinator")
            .setEventName(QStringLiteral("RemoteLibraryScanCoordRequestCanceled"))
            .addMetadata(QStringLiteral("Error"), name)
        << "Request Canceled: " << static_cast<int>(error);
    requestEnded();
}

void RemoteLibraryScanCoordinator::requestFailure(CefRefPtr<CefURLRequest>, cef_errorcode_t error) {
    const QString name = cefErrorCodeToString(error);
    // Tracks parsed but not yet taken are discarded, so a listing cut short isn't passed on as
    // complete.
    abort(name);
    VORLYN_LOG(Logging::Error, "RemoteLibraryScanCoordinator")
            .setEventName(QStringLiteral("RemoteLibraryScanCoordRequestFailed"))
            .addMetadata(QStringLiteral("Error"), name)
        << "Request Failed: " << static_cast<int>(error);
    requestEnded();
}

}  // namespace Vorlyn
