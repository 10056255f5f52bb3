#pragma once
// The job that tries to put a track into the cloud library without uploading it: the cloud
// client's matcher fingerprints the file on the engine's FILE thread and asks the service for a
// match. Matched: MatchSuccess and the object-id lookup (instant import). Not matched or failed:
// MatchUnsuccessful or MatchError and the upload. Canceled: nothing. The job takes the first
// result of its run only; a second (a result crossing a cancel) changes nothing.
// Thread: start, killJob, makeNextJob and onMatchResult on the browser's UI thread; the matcher on
// TID_FILE, where MatchTask runs it and hears its status.

#include "cloud/TrackMetadata.h"
#include "cloud/WendaxMatcher.h"
#include "upload/Job.h"

namespace Vorlyn {
namespace Upload {

class MatchTrackJob : public Job {
public:
    // No result yet.
    static const int kNoResult = 5;

    // Runs the matcher on the FILE thread and hands its first status back to the job. Its members
    // are the FILE thread's once it is posted; the job keeps it (to cancel it) until the job goes.
    class MatchTask : public CefTask, public Wendax::WendaxMatcher::Observer {
    public:
        MatchTask(const boost::filesystem::path& path, CefRefPtr<MatchTrackJob> job);
        void Execute() override;
        void onMatchComplete(const boost::filesystem::path& path, Wendax::WendaxMatcher::Status status) override;
        void cancel();

    private:
        CefRefPtr<Wendax::WendaxMatcher> m_matcher;
        CefRefPtr<MatchTrackJob> m_job;
        IMPLEMENT_REFCOUNTING(MatchTask);
    };

    MatchTrackJob(const boost::filesystem::path& path, const Wendax::TrackMetadata& metadata)
        : Job(path), m_metadata(metadata) {}

    void start() override;
    CefRefPtr<Job> makeNextJob() override;
    void killJob() override;

    void onMatchResult(int status);
    const Wendax::TrackMetadata& metadata() const { return m_metadata; }

private:
    CefRefPtr<MatchTask> m_matchTask;
    int m_result = kNoResult;
    bool m_reported = false;
    const Wendax::TrackMetadata m_metadata;

    IMPLEMENT_REFCOUNTING(MatchTrackJob);
};

}  // namespace Upload
}  // namespace Vorlyn
