#pragma once
// Decides for one local track whether the user's cloud library can take it without an upload: it
// fingerprints the file ("Cantametrix-Q" first), asks the service with matchByFingerprint, follows
// an AMBIGUOUS answer with a new pass of the algorithms the service names (at most three such
// passes), and on a MATCH puts the matched track into the library with insertTracksByMatchId. It
// ends by telling its observer exactly one status:
//   Matched     the track is in the library (the insert completed without an error document);
//   NotMatched  no usable match: upload the track (no match, ineligible, ambiguous without an id
//               or past the limit, missing or empty file, fingerprinting failed, retries used up);
//   Failed      the service client refused to send (nobody signed in, no tags);
//   Canceled    cancel ran.
// Failed replies (empty, unparsable, without one result, an ERROR result, an error document, a
// failed transfer) are retried as the service's retry rule says, with one never-reset budget per
// operation; the waits go through the task poster. Reports nothing from its constructor.
// Events carry the component "WendaxMatcher"; metrics "MatchStatus" and "MatchError".
// Ownership: engine reference counted; its owner, its posted tasks and the observer's callers hold
// it. The observer may let go of it inside its callback.
// Thread: made on any thread (the upload queue's UI thread); everything else on the engine FILE
// thread, where it sends, receives its answers and posts its retries. No lock.

#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>

#include <rapidjson/document.h>

#include <set>
#include <string>

#include "cloud/IDecoder.h"
#include "cloud/IFingerprinter.h"
#include "cloud/TaskPoster.h"
#include "cloud/TrackMetadata.h"
#include "cloud/WendaxService.h"

namespace Vorlyn {
namespace Wendax {

class WendaxMatcher : public virtual CefBase {
public:
    enum Status {
        Matched = 0,
        NotMatched = 1,
        Failed = 2,
        Canceled = 3,
    };

    class Observer : public virtual CefBase {
    public:
        // On the FILE thread; `path` is the matcher's.
        virtual void onMatchComplete(const boost::filesystem::path& path, Status status) = 0;
    };

    WendaxMatcher(const boost::filesystem::path& path, const TrackMetadata& metadata, CefRefPtr<Observer> observer,
                  TaskPoster poster = postEngineTask);
    ~WendaxMatcher() override;
    WendaxMatcher(const WendaxMatcher&) = delete;
    WendaxMatcher& operator=(const WendaxMatcher&) = delete;

    // Starts (and, after a failed reply, restarts) the match with "Cantametrix-Q".
    void matchTrackWithDefaultType();
    // Fingerprints the file with these SDK algorithms (decoding it whole, on this thread) and sends
    // the match request with the match request id kept so far.
    void matchTrack(const std::set<std::string>& algorithms);
    // Stops: no answer is served afterwards, a waiting retry does nothing; reports Canceled.
    void cancel();
    // The service's answers; only those to this matcher's pending requests are served.
    void onServiceResponse(const Foundation::WString& requestId, const rapidjson::Document& reply);

private:
    bool handleMatchByFingerprintResponse(const Foundation::WString& requestId, const rapidjson::Document& reply);
    void handleAmbiguousResponse(const Foundation::WString& requestId, const rapidjson::Document& reply);
    void insertMatchedTrack();
    bool handleInsertTrackResponse(const Foundation::WString& requestId, const rapidjson::Document& reply);
    // Posts `retryTask` after the retry rule's wait and counts it in `retries`, or, when the rule
    // gives up, reports NotMatched.
    void handleWendaxError(const rapidjson::Document& reply, const wchar_t* operationName, int& retries,
                           CefRefPtr<CefTask> retryTask);
    void report(Status status);
    QString pathText() const;

    int m_matchRetries = 0;
    int m_insertRetries = 0;
    // AMBIGUOUS answers followed with a new fingerprint pass.
    int m_ambiguousPasses = 0;
    const boost::filesystem::path m_path;
    const TrackMetadata m_metadata;
    CefRefPtr<Service> m_service;
    boost::signals2::scoped_connection m_serviceConnection;
    Foundation::WString m_matchByFingerprintRequestId;
    Foundation::WString m_insertTracksRequestId;
    Foundation::WString m_matchRequestId;
    boost::shared_ptr<IFingerprinter> m_fingerprinter;
    boost::shared_ptr<IDecoder> m_decoder;
    CefRefPtr<Observer> m_observer;
    const CefThreadId m_taskThread = TID_FILE;
    const TaskPoster m_post;

    IMPLEMENT_REFCOUNTING(WendaxMatcher);
};

}  // namespace Wendax
}  // namespace Vorlyn
