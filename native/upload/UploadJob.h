#pragma once
// The jobs that send the file itself. UploadJob follows a match that did not take the track: the
// cloud client's uploader (upload slot, transfer, track creation) runs on the engine's IO thread;
// its progress goes to the renderer as UploadingState, its end as UploadingState 100 and then
// UploadSuccess (followed by the object-id lookup) or UploadErrorState. BadMatchUploadJob follows
// the scan of a bad-match repair: the client's repair uploads the file again and points the cloud
// track of the chosen object id at it, ending with TrackSuccessful and that id.
// The running uploader is read and cleared on the IO thread only: start hands it over there, and
// killJob posts its cancel there (always; the IO thread finds whether one still runs). The job
// takes the first end of a run only, so an upload that ends as it is canceled ends once.
// Thread: start, killJob and makeNextJob on the browser's UI thread; the observer's calls on TID_IO.

#include <atomic>

#include "cloud/TrackMetadata.h"
#include "upload/WendaxUploader.h"
#include "upload/Job.h"

namespace Vorlyn {
namespace Upload {

class UploadJob : public Job, public Wendax::WendaxUploader::Observer {
public:
    UploadJob(const boost::filesystem::path& path, const Wendax::TrackMetadata& metadata)
        : Job(path), m_metadata(metadata) {}

    void start() override;
    CefRefPtr<Job> makeNextJob() override;
    void killJob() override;

    void onTrackCreated() override;
    void onUploadError(const Foundation::WString& errorCode, unsigned int httpStatus, const Foundation::WString& url,
                       const Foundation::WString& filePath) override;
    void onUploadPercent(int percent) override;
    void onUploadCanceled() override;

protected:
    // Makes the client object that does the work, with this job as its observer.
    virtual CefRefPtr<Wendax::WendaxUploader> makeUploader();
    // Starts it (IO thread).
    virtual void run(CefRefPtr<Wendax::WendaxUploader> uploader);
    // The common end of a finished upload (IO thread): the uploader dropped, UploadingState 100,
    // the final state, the job's end. Nothing after the first end.
    void finishUpload(const boost::shared_ptr<TrackState>& state);

    const Wendax::TrackMetadata m_metadata;

private:
    std::atomic<bool> m_uploaded{false};
    // IO thread only.
    CefRefPtr<Wendax::WendaxUploader> m_uploader;
    bool m_ended = false;

    IMPLEMENT_REFCOUNTING(UploadJob);
};

class BadMatchUploadJob : public UploadJob {
public:
    BadMatchUploadJob(const boost::filesystem::path& path, const Foundation::WString& objectId,
                      const Wendax::TrackMetadata& metadata)
        : UploadJob(path, metadata), m_objectId(objectId) {}

    CefRefPtr<Job> makeNextJob() override { return nullptr; }
    void onTrackCreated() override;

protected:
    CefRefPtr<Wendax::WendaxUploader> makeUploader() override;
    void run(CefRefPtr<Wendax::WendaxUploader> uploader) override;

private:
    const Foundation::WString m_objectId;
};

}  // namespace Upload
}  // namespace Vorlyn
