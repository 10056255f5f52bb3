/*
 * Follows tracks batch by batch through their state names and turns each finished batch into one
 * metric. createSession must come first, as startSession and addTrack ignore an id they do not
 * know. Session::addTrack hooks onto the track's updated signal, and each status change then runs
 * through onTrackUpdate into that path's TrackRecord. Once every record is final, complete()
 * reports the counts and times and calls back into sessionFinished, which frees the paths for
 * later sessions.
 */
#include "upload/SessionCoordinator.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>

#include "Util/src/SignalTask.h"
#include "Util/src/PathText.h"
#include "upload/UploadSessionMetrics.h"

namespace Vorlyn {
namespace Upload {

namespace {

using boost::posix_time::ptime;

ptime now() { return boost::posix_time::microsec_clock::universal_time(); }

bool isSet(const ptime& time) { return time != ptime(boost::posix_time::min_date_time); }

// UploadSuccess and MatchSuccess do not end a track here: its session stays open until
// TrackSuccessful follows.
bool isFinalSessionState(const std::wstring& name) {
    return name == L"UploadErrorState" || name == L"Canceled" || name == L"DuplicateFound" ||
           name == L"TrackSuccessful";
}

bool isSettledState(const std::wstring& name) {
    return name == L"UploadSuccess" || name == L"MatchSuccess" || name == L"TrackSuccessful" || name == L"Canceled";
}

std::wstring pathKey(const boost::filesystem::path& path) { return Wendax::widePath(path); }

int32_t clampedMs(const boost::posix_time::time_duration& duration) {
    return static_cast<int32_t>(duration.total_milliseconds());
}

}  // namespace

// The result stays 2 until UploadSuccess makes it 0 or MatchSuccess makes it 1. TrackSuccessful
// changes only the name, so complete() can still tell an uploaded track from a matched one.
void SessionCoordinator::TrackRecord::setState(const std::wstring& name) {
    state = name;
    if (name == L"UploadSuccess") {
        result = 0;
        uploadEnd = now();
    } else if (name == L"MatchSuccess") {
        result = 1;
        matchEnd = now();
    } else if (name == L"MatchUnsuccessful" || name == L"MatchError") {
        matchEnd = now();
    } else if (name == L"MatchInProgress") {
        matchStart = now();
    } else if (name == L"UploadInProgress") {
        uploadStart = now();
    } else if (name == L"Canceled" || name == L"UploadErrorState") {
        // Only a step begun in this session gets an end, so a track canceled while it waited keeps
        // both its times at zero length.
        if (isSet(uploadStart))
            uploadEnd = now();
        if (isSet(matchStart))
            matchEnd = now();
    }
}

// A step's time needs both its ends in this session: a resumed track's earlier run may have taken
// it in, and it then reaches MatchSuccess or UploadSuccess without having started either here.
boost::posix_time::time_duration SessionCoordinator::TrackRecord::matchTime() const {
    return isSet(matchStart) && isSet(matchEnd) ? matchEnd - matchStart : boost::posix_time::time_duration();
}

boost::posix_time::time_duration SessionCoordinator::TrackRecord::uploadTime() const {
    return isSet(uploadStart) && isSet(uploadEnd) ? uploadEnd - uploadStart : boost::posix_time::time_duration();
}

SessionCoordinator::Session::Session(const std::wstring& id, SessionObserver* observer)
    : m_id(id), m_observer(observer), m_start(now()) {}

SessionCoordinator::Session::~Session() { m_connections.clear(); }

void SessionCoordinator::Session::addTrack(const boost::shared_ptr<Track>& track) {
    std::wstring key = pathKey(track->path);
    m_records.emplace(key, TrackRecord());
    std::lock_guard<Foundation::details::BaseLock<std::recursive_mutex>> guard(m_lock);
    if (m_connections.count(key))
        return;
    // The slot holds a bare this, so the session owns the connection and the slot ends with it.
    m_connections.insert(key, new boost::signals2::scoped_connection(track->updated.connect(
                                  [this](TrackUpdateType type, const boost::filesystem::path& path,
                                         const Foundation::WString& state) { onTrackUpdate(type, path, state); })));
}

void SessionCoordinator::Session::onTrackUpdate(TrackUpdateType type, const boost::filesystem::path& path,
                                               const Foundation::WString& state) {
    // The lock must be recursive: allFinal(), complete() and, through sessionFinished(),
    // trackPaths() each take it again on this thread.
    std::lock_guard<Foundation::details::BaseLock<std::recursive_mutex>> guard(m_lock);
    const auto record = m_records.find(pathKey(path));
    // complete() empties the records, so an update that arrives after the session's end finds none
    // and is dropped.
    if (type != STATUS_CHANGED || record == m_records.end())
        return;
    record->second.setState(state);
    if (isFinalSessionState(state)) {
        m_matchTotalMs += clampedMs(record->second.matchTime());
        m_uploadTotalMs += clampedMs(record->second.uploadTime());
    }
    // complete() clears m_records and so invalidates record; nothing may use it below this point.
    if (allFinal())
        complete();
}

bool SessionCoordinator::Session::allFinal() {
    std::lock_guard<Foundation::details::BaseLock<std::recursive_mutex>> guard(m_lock);
    return std::all_of(m_records.begin(), m_records.end(),
                       [](const auto& entry) { return isFinalSessionState(entry.second.state); });
}

std::vector<std::wstring> SessionCoordinator::Session::trackPaths() {
    std::lock_guard<Foundation::details::BaseLock<std::recursive_mutex>> guard(m_lock);
    std::vector<std::wstring> paths;
    for (const auto& entry : m_records)
        paths.push_back(entry.first);
    return paths;
}

void SessionCoordinator::Session::cancelRemaining() {
    // Works from a copy of the paths, because canceling the last open track runs complete(), which
    // empties the map.
    const std::vector<std::wstring> paths = trackPaths();
    for (const std::wstring& path : paths) {
        std::wstring state;
        {
            std::lock_guard<Foundation::details::BaseLock<std::recursive_mutex>> guard(m_lock);
            if (m_records.empty())
                return;
            const auto record = m_records.find(path);
            if (record == m_records.end())
                continue;
            state = record->second.state;
        }
        // The cancel goes to the session's record only; the Track keeps its own state. A track at
        // UploadSuccess is passed over, and the session then stays open until that track gets a
        // final state.
        if (!isSettledState(state) && state != L"UploadErrorState" && state != L"DuplicateFound")
            onTrackUpdate(STATUS_CHANGED, Wendax::pathFromWide(path), L"Canceled");
    }
}

void SessionCoordinator::Session::complete() {
    std::lock_guard<Foundation::details::BaseLock<std::recursive_mutex>> guard(m_lock);
    const int64_t elapsedMs = (now() - m_start).total_milliseconds();
    int32_t canceled = 0, uploaded = 0, attempted = 0, matched = 0, notMatched = 0, errored = 0;
    for (const auto& entry : m_records) {
        const TrackRecord& r = entry.second;
        canceled += r.state == L"Canceled";
        uploaded += r.result == 0;
        // A duplicate whose result is still 2 is not attempted, yet it counts as notMatched below,
        // as does every track with a result other than 1, uploaded ones included.
        attempted += r.state == L"UploadErrorState" || r.state == L"Canceled" || r.result == 0 || r.result == 1;
        matched += r.result == 1;
        notMatched += r.result != 1;
        errored += r.state == L"UploadErrorState";
    }
    // The 1 keeps the percentages from dividing by zero. With 3 uploaded and 1 matched the base is
    // 4, giving 75 and 25; tracks that never got a result do not lower them.
    const int32_t base = uploaded + matched > 0 ? uploaded + matched : 1;
    std::unique_ptr<Metric> metric;
    if (canceled > 0)
        metric.reset(new UploadSessionAborted);
    else
        metric.reset(new UploadSessionCompleted);
    const int32_t matchSeconds = m_matchTotalMs / 1000;
    const int32_t uploadSeconds = m_uploadTotalMs / 1000;
    metric->setCounter(L"uploadedPercentage", std::min(uploaded * 100 / base, 100));
    metric->setCounter(L"importedPercentage", std::min(matched * 100 / base, 100));
    metric->setCounter(L"matchAttemptedTrackCount", attempted);
    metric->setCounter(L"matchedTrackCount", matched);
    metric->setCounter(L"notMatchedTrackCount", notMatched);
    metric->setCounter(L"matchImportedTrackCount", uploaded);
    metric->setCounter(L"matchErroredTrackCount", errored);
    metric->setCounter(L"matchDurationSeconds", matchSeconds);
    metric->setCounter(L"uploadDurationSeconds", uploadSeconds);
    // Adds seconds already cut to whole numbers: 1900 ms of matching and 1900 ms of uploading give
    // 1 + 1 = 2, not 3.
    metric->setCounter(L"importDurationSeconds", matchSeconds + uploadSeconds);
    metric->setCounter(L"durationSeconds", static_cast<int32_t>(elapsedMs / 1000));
    metric->setCounter(L"trackCount", static_cast<int32_t>(m_records.size()));
    metric->report();
    // Must come before the clearing: sessionFinished() reads the paths from m_records through
    // trackPaths() to release them.
    m_observer->sessionFinished(m_id);
    m_connections.clear();
    m_records.clear();
}

std::wstring SessionCoordinator::createSession() {
    std::wstring id = L"vorlynN" + generateUuidString().str();
    m_sessions.insert(id, new Session(id, this));
    return id;
}

void SessionCoordinator::startSession(const std::wstring& sessionId, int32_t trackCount) {
    if (!m_sessions.count(sessionId))
        return;
    // A session without tracks gets no update that could end it, so it is closed here, with no
    // metric.
    if (trackCount > 0)
        UploadSessionStarted(trackCount).report();
    else
        sessionFinished(sessionId);
}

void SessionCoordinator::addTrack(const std::wstring& sessionId, const boost::shared_ptr<Track>& track) {
    const auto session = m_sessions.find(sessionId);
    const std::wstring key = pathKey(track->path);
    if (session == m_sessions.end() || m_sessionOfTrack.count(key))
        return;
    session->second->addTrack(track);
    m_sessionOfTrack[key] = sessionId;
}

void SessionCoordinator::abortSessions() {
    // Canceling may finish sessions during the loop, but sessionFinished() erases nothing from
    // m_sessions, so the iterator stays valid.
    for (auto entry = m_sessions.begin(); entry != m_sessions.end(); ++entry)
        entry->second->cancelRemaining();
    m_sessionOfTrack.clear();
}

// The Session object itself is kept: this call can come from inside its complete(), which goes on
// to use its members.
void SessionCoordinator::sessionFinished(const std::wstring& sessionId) {
    const auto session = m_sessions.find(sessionId);
    if (session == m_sessions.end())
        return;
    for (const std::wstring& path : session->second->trackPaths())
        m_sessionOfTrack.erase(path);
}

std::wstring SessionCoordinator::sessionOf(const boost::filesystem::path& path) const {
    const auto found = m_sessionOfTrack.find(pathKey(path));
    return found == m_sessionOfTrack.end() ? std::wstring() : found->second;
}

}  // namespace Upload
}  // namespace Vorlyn
