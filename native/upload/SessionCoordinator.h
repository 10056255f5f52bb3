#pragma once
// Upload sessions for the service's metrics. A session is one batch of tracks handed to the
// browser together (one request of the page, or the restore of a stored queue). Each track of a
// session is followed through its state names; when every one has reached a final state
// (UploadErrorState, Canceled, DuplicateFound, TrackSuccessful) the session reports
// "uploadSessionCompleted", or "uploadSessionAborted" when one was canceled, with its counts and
// match and upload times. A track belongs to at most one open session.
// Thread: the renderer thread (the intake creates its sessions in a renderer task). Each session
// takes its own recursive lock; the coordinator takes none.

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/ptr_container/ptr_map.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Util/src/BaseLock.h"
#include "upload/Track.h"

namespace Vorlyn {
namespace Upload {

class SessionObserver {
public:
    virtual void sessionFinished(const std::wstring& sessionId) = 0;
    virtual ~SessionObserver() = default;
};

class SessionCoordinator : public SessionObserver {
public:
    struct TrackRecord {
        int32_t result = 2;
        std::wstring state = L"inQueue";
        boost::posix_time::ptime matchStart{boost::posix_time::min_date_time};
        boost::posix_time::ptime matchEnd{boost::posix_time::min_date_time};
        boost::posix_time::ptime uploadStart{boost::posix_time::min_date_time};
        boost::posix_time::ptime uploadEnd{boost::posix_time::min_date_time};

        void setState(const std::wstring& name);
        boost::posix_time::time_duration matchTime() const;
        boost::posix_time::time_duration uploadTime() const;
    };

    class Session {
    public:
        Session(const std::wstring& id, SessionObserver* observer);
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

        void addTrack(const boost::shared_ptr<Track>& track);
        void onTrackUpdate(TrackUpdateType type, const boost::filesystem::path& path, const Foundation::WString& state);
        // Every track not settled, failed or a duplicate is taken as canceled.
        void cancelRemaining();
        bool allFinal();
        std::vector<std::wstring> trackPaths();

    private:
        void complete();

        const std::wstring m_id;
        SessionObserver* m_observer;
        const boost::posix_time::ptime m_start;
        int32_t m_matchTotalMs = 0;
        int32_t m_uploadTotalMs = 0;
        Foundation::details::BaseLock<std::recursive_mutex> m_lock;
        std::map<std::wstring, TrackRecord> m_records;
        boost::ptr_map<std::wstring, boost::signals2::scoped_connection> m_connections;
    };

    SessionCoordinator() = default;
    SessionCoordinator(const SessionCoordinator&) = delete;
    SessionCoordinator& operator=(const SessionCoordinator&) = delete;

    // "vorlynN" and a new UUID.
    std::wstring createSession();
    // Reports "uploadSessionStarted" for a count above 0.
    void startSession(const std::wstring& sessionId, int32_t trackCount);
    void addTrack(const std::wstring& sessionId, const boost::shared_ptr<Track>& track);
    void abortSessions();
    void sessionFinished(const std::wstring& sessionId) override;

    // The session a track's path follows, or empty.
    std::wstring sessionOf(const boost::filesystem::path& path) const;

private:
    std::map<std::wstring, std::wstring> m_sessionOfTrack;
    boost::ptr_map<std::wstring, Session> m_sessions;
};

}  // namespace Upload
}  // namespace Vorlyn
