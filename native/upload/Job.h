#pragma once
// One step of a track's way through the browser side of the upload queue. The coordinator keeps
// one job per track path, starts it, and when the job reports its end (complete) asks it for the
// job that follows (makeNextJob). cancel and pause send their state (Canceled, Paused) and stop
// the job (killJob); from then on the job sends no state of its own, so a result that comes back
// after the stop never shows over the track's Canceled or Paused, and its end is reported once.
// Every job reaches the coordinator through Coordinator::current(); with none (the browser is
// shutting down) its states and ends go nowhere.
// Thread: start, makeNextJob, leavesRunningSet, cancel, pause and killJob on the browser's UI
// thread; sendState and complete from the thread the job's work reports on.

#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>

#include <rapidjson/document.h>

#include <atomic>
#include <functional>
#include <cstdint>
#include <string>

#include "platform/cef/cef_base.h"
#include "platform/cef/cef_task.h"
#include "upload/TrackState.h"

namespace Vorlyn {
namespace Upload {

class Job : public virtual CefBase {
public:
    explicit Job(const boost::filesystem::path& path) : m_path(path) {}

    virtual void start() = 0;
    virtual CefRefPtr<Job> makeNextJob() = 0;
    virtual bool leavesRunningSet() const { return false; }
    virtual void killJob() = 0;

    void cancel();
    void pause();

    // The "metadata" object of the first entry of a getTracks answer's "resultList" for which
    // `matches` holds; null without such a list or entry. Entries that are not objects, or whose
    // "metadata" is not an object, are passed over.
    static const rapidjson::Value* findResultMetadata(const rapidjson::Value& document,
                                                      const std::function<bool(const rapidjson::Value&)>& matches);
    // A string value's text, embedded NULs and all.
    static std::string stringText(const rapidjson::Value& value);

    const boost::filesystem::path& path() const { return m_path; }
    bool isPaused() const { return m_paused; }
    bool isCanceled() const { return m_canceled; }

protected:
    // To the coordinator, unless the job was stopped (cancel or pause) before.
    void sendState(const boost::shared_ptr<TrackState>& state);
    // Tells the coordinator that this job has ended; only the first call counts.
    void complete();
    // Through the coordinator's poster; false when there is none or the thread refused.
    bool post(CefThreadId thread, CefRefPtr<CefTask> task, int64_t delayMs = 0);
    bool isStopped() const { return m_stopped; }
    // A service reply "ErrorRequest" (the client refused to send) ends the job with
    // UploadErrorState and the refusal's text; true when `document` was one.
    bool endOnRefusal(const Foundation::WString& requestId, const rapidjson::Value& document);

private:
    void stop(const boost::shared_ptr<TrackState>& state);

    const boost::filesystem::path m_path;
    bool m_paused = false;
    bool m_canceled = false;
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_completed{false};
};

}  // namespace Upload
}  // namespace Vorlyn
