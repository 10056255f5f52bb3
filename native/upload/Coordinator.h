#pragma once
// The browser process's scheduler of the upload queue. For every track path it keeps one job chain
// (metadata scan, duplicate check, match, upload or object-id lookup), runs at most `limit` tracks
// at once (3 unless the page says otherwise), queues the rest in a waiting deque, and hands every
// state a job reports to the bridge, which sends it to the renderer. The object-id lookup holds no
// slot: its path moves to the outside-limit set and the next waiting track starts.
//
// A job's end names the job instance: the coordinator acts only on the job its table holds, so a
// killed or replaced job's late end never advances a newer chain of the same path.
//
// Lifetime: the browser makes the process's coordinator once the engine runs (instance) and tears
// it down before the engine shuts down (shutdown): its jobs are stopped without a state, so the
// renderer's stored queue keeps those tracks pending and resubmits them at the next start.
// Tests install one of their own with a task poster and a state sink (install).
// Thread: the tables are the browser UI thread's; jobComplete and sendState may be called from any
// thread (jobComplete only posts its step back to the UI thread).

#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>

#include <deque>
#include <functional>
#include <map>
#include <set>

#include "cloud/TaskPoster.h"
#include "upload/DataMarshallSlave.h"
#include "upload/Job.h"

namespace Vorlyn {
namespace Upload {

class Coordinator : public DataMarshallSlave::Observer, public virtual CefBase {
public:
    using StateSink = std::function<void(const boost::shared_ptr<TrackState>&)>;

    // The process's coordinator, made (with the audio library set up) on the first call after
    // start or after a shutdown.
    static CefRefPtr<Coordinator> instance();
    // The coordinator, or null while there is none; what jobs use, so they never make one.
    static CefRefPtr<Coordinator> current();
    // Makes `coordinator` the process's (null: none), stopping the jobs of the one before.
    static void install(CefRefPtr<Coordinator> coordinator);
    // Stops every job without a state and lets the process's coordinator go.
    static void shutdown();

    // `sink` empty: states go to the renderer through the bridge.
    explicit Coordinator(Wendax::TaskPoster poster = Wendax::postEngineTask, StateSink sink = StateSink());
    ~Coordinator() override;
    Coordinator(const Coordinator&) = delete;
    Coordinator& operator=(const Coordinator&) = delete;

    // The renderer's commands (DataMarshallSlave::Observer).
    void onNewUpload(const boost::filesystem::path& path, int append) override;
    // As a new track, but the chain takes a copy the library holds under the track's own path for
    // the track itself.
    void resumeUpload(const boost::filesystem::path& path, int append) override;
    void fixBadMatch(const boost::filesystem::path& path, const Foundation::WString& objectId) override;
    // Queued behind the waiting tracks: the tags are read again for the lookup's filters.
    void lookUpObjectId(const boost::filesystem::path& path, int importKind) override;
    void cancelUpload(const boost::filesystem::path& path) override;
    void onStopQueue() override;
    void onCancelQueue() override;
    void setSimultaneousUploads(int count) override;

    // Takes the job for the path, starts it when a slot is free, else queues it (front unless
    // `append`). Refused ("jobBeingAddedTwice") while the path runs, waits or has its object-id
    // lookup running.
    void addNewJob(CefRefPtr<Job> job, const boost::filesystem::path& path, bool append);
    // False, with "FileDoesNotExist" logged and "uploadFileTooSmall" sent, when the file is gone.
    bool doesFileExist(const boost::filesystem::path& path);
    // `job` has ended: its follow-up is started after the coordinator's step, on the UI thread.
    void jobComplete(CefRefPtr<Job> job);
    void removeFinishedJob(boost::filesystem::path path);
    void sendState(const boost::shared_ptr<TrackState>& state);
    bool post(CefThreadId thread, CefRefPtr<CefTask> task, int64_t delayMs);
    // Through the current coordinator's poster; false without one. The cloud client's objects that
    // jobs make post their own later work here.
    static bool postToCurrent(CefThreadId thread, CefRefPtr<CefTask> task, int64_t delayMs);

    // What the tables hold, for tests and logs.
    std::set<boost::filesystem::path> running() const { return m_running; }
    std::set<boost::filesystem::path> outsideLimit() const { return m_outsideLimit; }
    std::deque<boost::filesystem::path> waiting() const { return m_waiting; }
    CefRefPtr<Job> jobOf(const boost::filesystem::path& path) const;

protected:
    // The first job of a new chain, of a resumed one, of a bad-match repair and of a new object-id
    // lookup; tests give jobs of their own.
    virtual CefRefPtr<Job> newScanJob(const boost::filesystem::path& path);
    virtual CefRefPtr<Job> newResumeJob(const boost::filesystem::path& path);
    virtual CefRefPtr<Job> newBadMatchJob(const boost::filesystem::path& path, const Foundation::WString& objectId);
    virtual CefRefPtr<Job> newLookUpJob(const boost::filesystem::path& path, int importKind);

private:
    void advanceJob(CefRefPtr<Job> finished);
    void startWaitingJobs();
    bool hasSlot() const;
    // Every job killed without a state; the tables emptied.
    void stopAll();

    std::map<boost::filesystem::path, CefRefPtr<Job>> m_jobs;
    DataMarshallSlave m_slave;
    int m_limit = 3;
    std::deque<boost::filesystem::path> m_waiting;
    std::set<boost::filesystem::path> m_running;
    std::set<boost::filesystem::path> m_outsideLimit;
    const Wendax::TaskPoster m_post;
    const StateSink m_sink;

    IMPLEMENT_REFCOUNTING(Coordinator);
};

}  // namespace Upload
}  // namespace Vorlyn
