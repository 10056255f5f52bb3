/*
 * Runs one track's upload: the uploader is made on the starting thread, then run and cancelled
 * through tasks on the IO thread, and its callbacks become track states. Success, failure and
 * cancellation each end the job once, guarded by m_ended. A plain upload that succeeded is
 * followed by an ObjectIdJob; the bad-match variant swaps the uploader and ends with the id it
 * already has.
 */
#include "upload/UploadJob.h"

#include <QString>

#include "Util/src/LogStream.h"
#include "Util/src/PathText.h"
#include "upload/WendaxBadMatch.h"
#include "net/CefUpdateTask.h"
#include "upload/Coordinator.h"
#include "upload/ObjectIdJob.h"

namespace Vorlyn {
namespace Upload {

CefRefPtr<Wendax::WendaxUploader> UploadJob::makeUploader() {
    return new Wendax::WendaxUploader(this, Coordinator::postToCurrent);
}

void UploadJob::run(CefRefPtr<Wendax::WendaxUploader> uploader) { uploader->uploadTrack(path(), m_metadata); }

void UploadJob::start() {
    CefRefPtr<Wendax::WendaxUploader> uploader = makeUploader();
    // Sent before the task is posted, so this state precedes any progress of the upload.
    sendState(boost::make_shared<UploadInProgress>(path()));
    // The reference keeps the job alive until the task has run.
    CefRefPtr<UploadJob> self = this;
    post(TID_IO, new CefUpdateTask([self, uploader] {
             self->m_uploader = uploader;
             self->run(uploader);
         }));
}

void UploadJob::killJob() {
    VORLYN_LOG(Logging::Info, "UploadJob")
        .setEventName(QStringLiteral("canceledUploadJob"))
        .addMetadata(QStringLiteral("filePath"), QString::fromStdWString(Wendax::widePath(path())));
    CefRefPtr<UploadJob> self = this;
    // Posted to the same thread as the start, so m_uploader is set once that task has run. After
    // the job's end it is null and nothing is cancelled.
    post(TID_IO, new CefUpdateTask([self] {
             if (CefRefPtr<Wendax::WendaxUploader> uploader = self->m_uploader)
                 uploader->cancel();
         }));
}

void UploadJob::onTrackCreated() {
    if (m_ended)
        return;
    // makeNextJob reads this flag, so it is set before finishUpload calls complete.
    m_uploaded = true;
    finishUpload(boost::make_shared<UploadSuccess>(path()));
}

void UploadJob::onUploadError(const Foundation::WString& errorCode, unsigned int httpStatus,
                              const Foundation::WString& url, const Foundation::WString&) {
    finishUpload(boost::make_shared<UploadErrorState>(path(), errorCode, static_cast<int32_t>(httpStatus), url));
}

void UploadJob::onUploadPercent(int percent) {
    if (!m_ended)
        sendState(boost::make_shared<UploadingState>(path(), percent));
}

void UploadJob::onUploadCanceled() {
    if (m_ended)
        return;
    m_uploader = nullptr;
    // Must precede m_ended, which silences onUploadPercent. No final state follows a cancellation.
    onUploadPercent(100);
    m_ended = true;
    complete();
}

// An upload failing at 40 percent reports 100, then its error state, then completes; later calls
// do nothing.
void UploadJob::finishUpload(const boost::shared_ptr<TrackState>& state) {
    if (m_ended)
        return;
    m_uploader = nullptr;
    onUploadPercent(100);
    m_ended = true;
    sendState(state);
    complete();
}

CefRefPtr<Job> UploadJob::makeNextJob() {
    if (!m_uploaded || isStopped())
        return nullptr;
    return new ObjectIdJob(path(), 1, m_metadata);
}

CefRefPtr<Wendax::WendaxUploader> BadMatchUploadJob::makeUploader() {
    return new Wendax::WendaxBadMatch(this, Coordinator::postToCurrent);
}

void BadMatchUploadJob::run(CefRefPtr<Wendax::WendaxUploader> uploader) {
    // The cast holds only while makeUploader above creates a WendaxBadMatch; change both together.
    static_cast<Wendax::WendaxBadMatch*>(uploader.get())->fixBadMatch(path(), m_objectId, m_metadata);
}

void BadMatchUploadJob::onTrackCreated() {
    // m_uploaded stays false, so no ObjectIdJob follows.
    finishUpload(boost::make_shared<TrackSuccessful>(path(), m_objectId.toUtf8()));
}

}  // namespace Upload
}  // namespace Vorlyn
