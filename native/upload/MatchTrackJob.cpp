#include "upload/MatchTrackJob.h"

#include <QString>

#include "Util/src/LogStream.h"
#include "Util/src/PathText.h"
#include "net/CefUpdateTask.h"
#include "upload/Coordinator.h"
#include "upload/ObjectIdJob.h"
#include "upload/UploadJob.h"

namespace Vorlyn {
namespace Upload {

MatchTrackJob::MatchTask::MatchTask(const boost::filesystem::path& path, CefRefPtr<MatchTrackJob> job) : m_job(job) {
    // Made here, not among the members: the matcher takes a reference to this task, and the count
    // it goes into is the last member, constructed only after the others.
    m_matcher = new Wendax::WendaxMatcher(path, job->metadata(), this, Coordinator::postToCurrent);
}

void MatchTrackJob::MatchTask::Execute() {
    if (m_matcher)
        m_matcher->matchTrackWithDefaultType();
}

void MatchTrackJob::MatchTask::onMatchComplete(const boost::filesystem::path&, Wendax::WendaxMatcher::Status status) {
    if (!m_job)
        return;
    // The job's reference moves into the posted result, so nothing of the job is touched here after
    // the post; the matcher goes on this thread, where it runs.
    CefRefPtr<MatchTrackJob> job;
    job.swap(m_job);
    const int result = status;
    Coordinator::postToCurrent(TID_UI, new CefUpdateTask([job, result] { job->onMatchResult(result); }), 0);
    m_matcher = nullptr;
}

void MatchTrackJob::MatchTask::cancel() {
    if (CefRefPtr<Wendax::WendaxMatcher> matcher = m_matcher)
        matcher->cancel();
}

void MatchTrackJob::start() {
    sendState(boost::make_shared<MatchInProgress>(path()));
    m_matchTask = new MatchTask(path(), this);
    post(TID_FILE, m_matchTask.get());
}

void MatchTrackJob::onMatchResult(int status) {
    if (m_reported)
        return;
    m_reported = true;
    m_result = status;
    switch (status) {
    case Wendax::WendaxMatcher::Matched:
        sendState(boost::make_shared<MatchSuccess>(path()));
        break;
    case Wendax::WendaxMatcher::NotMatched:
        sendState(boost::make_shared<MatchUnsuccessful>(path()));
        break;
    case Wendax::WendaxMatcher::Canceled:
        break;
    default:
        sendState(boost::make_shared<MatchError>(path()));
        break;
    }
    complete();
}

void MatchTrackJob::killJob() {
    VORLYN_LOG(Logging::Info, "MatchTrackJob")
        .setEventName(QStringLiteral("canceledMatchJob"))
        .addMetadata(QStringLiteral("filePath"), QString::fromStdWString(Wendax::widePath(path())));
    if (!m_reported)
        m_result = Wendax::WendaxMatcher::Canceled;
    CefRefPtr<MatchTask> task = m_matchTask;
    post(TID_FILE, new CefUpdateTask([task] {
             if (task)
                 task->cancel();
         }));
}

CefRefPtr<Job> MatchTrackJob::makeNextJob() {
    if (m_result == Wendax::WendaxMatcher::Canceled || isStopped())
        return nullptr;
    if (m_result == Wendax::WendaxMatcher::Matched)
        return new ObjectIdJob(path(), 0, m_metadata);
    return new UploadJob(path(), m_metadata);
}

}  // namespace Upload
}  // namespace Vorlyn
