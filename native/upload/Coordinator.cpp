/*
 * Keeps a queue of upload tracks, one current job for each path, with a limit on how many run at
 * once. A path with work under way is counted in m_running or, once its job no longer needs a
 * slot, held in m_outsideLimit; the others wait in m_waiting. A finished job reports through
 * jobComplete, which posts advanceJob to the UI thread: that puts the next step's job in its
 * place, or removes the path and lets a waiting one start. The mutex guards only the process-wide
 * instance; the job collections are changed here without a lock.
 */
#include "upload/Coordinator.h"

#include <boost/filesystem/operations.hpp>

#include <QString>

#include <algorithm>
#include <mutex>

#include "Util/src/LogStream.h"
#include "audio/AudioSystem.h"
#include "Util/src/PathText.h"
#include "net/CefUpdateTask.h"
#include "upload/MetadataScanJob.h"
#include "upload/UploadDelays.h"

namespace Vorlyn {
namespace Upload {

namespace {

std::mutex& instanceMutex() {
    static std::mutex mutex;
    return mutex;
}

// The slot is allocated once and not deleted, so the reference in it is not released by static
// destruction at process exit.
CefRefPtr<Coordinator>& instanceSlot() {
    static CefRefPtr<Coordinator>* slot = new CefRefPtr<Coordinator>;
    return *slot;
}

}  // namespace

CefRefPtr<Coordinator> Coordinator::instance() {
    {
        std::lock_guard<std::mutex> lock(instanceMutex());
        if (instanceSlot())
            return instanceSlot();
    }
    // The match and upload steps decode audio in this process.
    Audio::Init();
    CefRefPtr<Coordinator> made = new Coordinator;
    // The lock was free during Audio::Init and construction, so another caller may have filled the
    // slot meanwhile. The second check keeps the first coordinator installed, and both callers
    // return that one.
    std::lock_guard<std::mutex> lock(instanceMutex());
    if (!instanceSlot())
        instanceSlot() = made;
    return instanceSlot();
}

CefRefPtr<Coordinator> Coordinator::current() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    return instanceSlot();
}

void Coordinator::install(CefRefPtr<Coordinator> coordinator) {
    // The jobs are stopped while their coordinator is still current, so that the stops they post
    // (an upload's cancel on the IO thread) still leave.
    if (CefRefPtr<Coordinator> previous = current())
        previous->stopAll();
    // Taken only after stopAll: the mutex is not recursive, and a job that posts through
    // postToCurrent while it stops locks it in current().
    std::lock_guard<std::mutex> lock(instanceMutex());
    instanceSlot() = coordinator;
}

// From here current() is null and postToCurrent answers false, until install or instance() fills
// the slot again.
void Coordinator::shutdown() { install(nullptr); }

Coordinator::Coordinator(Wendax::TaskPoster poster, StateSink sink)
    : m_slave(this), m_post(std::move(poster)), m_sink(std::move(sink)) {}

Coordinator::~Coordinator() = default;

void Coordinator::onNewUpload(const boost::filesystem::path& path, int append) {
    VORLYN_LOG(Logging::Info, "UploadCoordinator")
        .setEventName(QStringLiteral("onNewUpload"))
        .addMetadata(QStringLiteral("path"), Wendax::pathText(path));
    addNewJob(newScanJob(path), path, append != 0);
}

void Coordinator::resumeUpload(const boost::filesystem::path& path, int append) {
    VORLYN_LOG(Logging::Info, "UploadCoordinator")
        .setEventName(QStringLiteral("onResumeUpload"))
        .addMetadata(QStringLiteral("path"), Wendax::pathText(path));
    addNewJob(newResumeJob(path), path, append != 0);
}

// Passes append as false: with no free slot, the corrected track goes ahead of those already
// waiting.
void Coordinator::fixBadMatch(const boost::filesystem::path& path, const Foundation::WString& objectId) {
    addNewJob(newBadMatchJob(path, objectId), path, false);
}

void Coordinator::lookUpObjectId(const boost::filesystem::path& path, int importKind) {
    VORLYN_LOG(Logging::Info, "UploadCoordinator")
        .setEventName(QStringLiteral("onLookUpObjectId"))
        .addMetadata(QStringLiteral("path"), Wendax::pathText(path))
        .addMetadata(QStringLiteral("importKind"), importKind);
    addNewJob(newLookUpJob(path, importKind), path, true);
}

CefRefPtr<Job> Coordinator::newScanJob(const boost::filesystem::path& path) { return new MetadataScanJob(path); }

CefRefPtr<Job> Coordinator::newResumeJob(const boost::filesystem::path& path) { return new ResumeMetadataJob(path); }

CefRefPtr<Job> Coordinator::newBadMatchJob(const boost::filesystem::path& path, const Foundation::WString& objectId) {
    return new BadMatchMetadataJob(path, objectId);
}

CefRefPtr<Job> Coordinator::newLookUpJob(const boost::filesystem::path& path, int importKind) {
    return new LookUpMetadataJob(path, importKind);
}

void Coordinator::cancelUpload(const boost::filesystem::path& path) {
    const auto found = m_jobs.find(path);
    if (found == m_jobs.end())
        return;
    // This reference keeps the job alive once removeFinishedJob drops the one in m_jobs. If the
    // canceled job still reports completion, advanceJob no longer finds it and ignores it.
    CefRefPtr<Job> job = found->second;
    job->cancel();
    removeFinishedJob(path);
    // A canceled waiting track leaves the deque now, so that adding it again is not refused.
    m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), path), m_waiting.end());
    startWaitingJobs();
}

void Coordinator::onStopQueue() {
    VORLYN_LOG(Logging::Info, "UploadCoordinator")
        .setEventName(QStringLiteral("stopQueue"))
        .addMetadata(QStringLiteral("numWaitingJobs"), static_cast<qulonglong>(m_waiting.size()))
        .addMetadata(QStringLiteral("jobsCancelled"), static_cast<qulonglong>(m_running.size()));
    // Paused jobs stay in m_jobs while their paths leave the sets, so addNewJob accepts the same
    // path again and replaces the job.
    for (const std::set<boost::filesystem::path>* set : {&m_running, &m_outsideLimit}) {
        for (const boost::filesystem::path& path : *set) {
            const auto found = m_jobs.find(path);
            if (found != m_jobs.end())
                found->second->pause();
        }
    }
    m_running.clear();
    m_outsideLimit.clear();
    m_waiting.clear();
}

void Coordinator::onCancelQueue() {
    VORLYN_LOG(Logging::Info, "UploadCoordinator")
        .setEventName(QStringLiteral("cancelQueue"))
        .addMetadata(QStringLiteral("jobsCancelled"), static_cast<qulonglong>(m_jobs.size()));
    // The loop runs over a copy, so a change to m_jobs during cancel() cannot invalidate the
    // iteration.
    const std::map<boost::filesystem::path, CefRefPtr<Job>> jobs = m_jobs;
    for (const auto& entry : jobs)
        entry.second->cancel();
    m_jobs.clear();
    m_running.clear();
    m_outsideLimit.clear();
    m_waiting.clear();
}

void Coordinator::setSimultaneousUploads(int count) {
    // The running set is measured against the limit as an unsigned size: a count below 0, which
    // only a damaged or forged message carries, would let every waiting track start at once.
    if (count < 0) {
        VORLYN_LOG(Logging::Error, "UploadCoordinator")
            .setEventName(QStringLiteral("simultaneousUploadsRefused"))
            .addMetadata(QStringLiteral("count"), count);
        return;
    }
    // Lowering the limit stops nothing that runs. Going from 3 to 2 with three running, the next
    // waiting track starts only when the running set is down to one.
    m_limit = count;
    startWaitingJobs();
}

// Tracks in m_outsideLimit do not count. With a limit of 2, one running track leaves a slot and
// two leave none; a limit of 0 keeps every new track waiting.
bool Coordinator::hasSlot() const { return m_running.size() < static_cast<unsigned int>(m_limit); }

// Duplicates are looked for in the sets and the deque, not in m_jobs, where stopped tracks keep
// their entry. The check comes before m_jobs is written, so a refused path keeps the job it has.
void Coordinator::addNewJob(CefRefPtr<Job> job, const boost::filesystem::path& path, bool append) {
    if (m_running.count(path) || m_outsideLimit.count(path) ||
        std::find(m_waiting.begin(), m_waiting.end(), path) != m_waiting.end()) {
        VORLYN_LOG(Logging::Error, "UploadCoordinator")
            .setEventName(QStringLiteral("jobBeingAddedTwice"))
            .addMetadata(QStringLiteral("path"), Wendax::pathText(path));
        return;
    }
    m_jobs[path] = job;
    if (!doesFileExist(path))
        return;
    if (hasSlot()) {
        job->start();
        m_running.insert(path);
    } else if (append) {
        m_waiting.push_back(path);
    } else {
        m_waiting.push_front(path);
    }
}

// The error_code overload does not throw; a path whose status cannot be read counts as missing,
// and an error state is sent for it.
bool Coordinator::doesFileExist(const boost::filesystem::path& path) {
    boost::system::error_code error;
    if (boost::filesystem::exists(path, error))
        return true;
    VORLYN_LOG(Logging::Error, "UploadCoordinator")
        .setEventName(QStringLiteral("FileDoesNotExist"))
        .addMetadata(QStringLiteral("path"), Wendax::pathText(path));
    sendState(boost::make_shared<UploadErrorState>(path, L"uploadFileTooSmall", 0, Foundation::WString()));
    return false;
}

void Coordinator::jobComplete(CefRefPtr<Job> job) {
    VORLYN_LOG(Logging::Info, "UploadCoordinator")
        .setEventName(QStringLiteral("jobComplete"))
        .addMetadata(QStringLiteral("path"), Wendax::pathText(job->path()));
    // The captured references keep the coordinator and the job alive until the delayed task runs.
    CefRefPtr<Coordinator> self = this;
    post(TID_UI, new CefUpdateTask([self, job] { self->advanceJob(job); }), uploadDelays().coordinatorStepMs);
}

void Coordinator::advanceJob(CefRefPtr<Job> finished) {
    const boost::filesystem::path path = finished->path();
    const auto found = m_jobs.find(path);
    // The track was canceled, or its job replaced, after this job ended.
    if (found == m_jobs.end() || found->second != finished)
        return;
    CefRefPtr<Job> next = finished->makeNextJob();
    if (!next) {
        if (finished->isPaused())
            return;
        removeFinishedJob(path);
        startWaitingJobs();
        return;
    }
    // The erase succeeds only if the path held a slot, so the slot is handed on once. With a limit
    // of 1, a waiting track starts here while this one continues in m_outsideLimit, where
    // addNewJob still sees it as a duplicate.
    if (next->leavesRunningSet() && m_running.erase(path)) {
        m_outsideLimit.insert(path);
        startWaitingJobs();
    }
    if (!doesFileExist(path)) {
        removeFinishedJob(path);
        startWaitingJobs();
        return;
    }
    m_jobs[path] = next;
    next->start();
}

// Starts at most one track in each call, and none while the running set is at the limit.
void Coordinator::startWaitingJobs() {
    if (!hasSlot() || m_jobs.empty() || m_waiting.empty())
        return;
    // A waiting track whose job is gone was canceled: dropped without a check or a state.
    while (!m_waiting.empty() && !m_jobs.count(m_waiting.front()))
        m_waiting.pop_front();
    if (m_waiting.empty() || m_running.count(m_waiting.front()))
        return;
    // Copied, because pop_front destroys the element that front() refers to.
    const boost::filesystem::path path = m_waiting.front();
    m_waiting.pop_front();
    m_jobs[path]->start();
    m_running.insert(path);
}

// The path is taken by value: a reference into one of these collections would dangle after its
// erase, yet the log line still reads it.
void Coordinator::removeFinishedJob(boost::filesystem::path path) {
    m_jobs.erase(path);
    m_running.erase(path);
    m_outsideLimit.erase(path);
    VORLYN_LOG(Logging::Info, "UploadCoordinator")
        .setEventName(QStringLiteral("removeFinishedJob"))
        .addMetadata(QStringLiteral("mNumRunningJobs"), static_cast<qulonglong>(m_running.size()))
        .addMetadata(QStringLiteral("path"), Wendax::pathText(path));
}

// A sink given at construction replaces m_slave as the receiver; a state never goes to both.
void Coordinator::sendState(const boost::shared_ptr<TrackState>& state) {
    if (m_sink)
        m_sink(state);
    else
        m_slave.sendTrackState(state);
}

// Answers false when the coordinator was made without a poster; the task is then not posted.
bool Coordinator::post(CefThreadId thread, CefRefPtr<CefTask> task, int64_t delayMs) {
    return m_post && m_post(thread, task, delayMs);
}

bool Coordinator::postToCurrent(CefThreadId thread, CefRefPtr<CefTask> task, int64_t delayMs) {
    CefRefPtr<Coordinator> coordinator = current();
    return coordinator && coordinator->post(thread, task, delayMs);
}

// Null for an unknown path. A job found here need not be running: it may be waiting or stopped.
CefRefPtr<Job> Coordinator::jobOf(const boost::filesystem::path& path) const {
    const auto found = m_jobs.find(path);
    return found == m_jobs.end() ? nullptr : found->second;
}

void Coordinator::stopAll() {
    // Unlike onCancelQueue, this empties the collections before it stops the jobs, so a completion
    // reported during killJob finds no entry to advance and starts no waiting track. The copy
    // keeps the jobs alive through the loop.
    const std::map<boost::filesystem::path, CefRefPtr<Job>> jobs = m_jobs;
    m_jobs.clear();
    m_running.clear();
    m_outsideLimit.clear();
    m_waiting.clear();
    for (const auto& entry : jobs)
        entry.second->killJob();
}

}  // namespace Upload
}  // namespace Vorlyn
