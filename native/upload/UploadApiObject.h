#pragma once
// The page's upload module, "Upload" on "Native". It owns the renderer half of the upload queue
// (the TrackQueue, the DataMarshall, the TrackCounts and the SessionCoordinator) and gives each
// trusted context a page object (Upload::JSObject).
// Intake: the page's paths are walked on a thread of their own (folders recursively, links to
// folders not followed, a subfolder that cannot be read logged and passed over); each file must
// be a regular file with a supported media extension and must not be queued already in a state
// that forbids adding it again; the walk stops once more files were accepted than the page allows.
// The accepted files enter the queue, and are stored, before the page's callback hears the counts;
// they then go to the browser 25 at a time, one chunk per intake step (250 ms), each track only
// while it is still queued. Files are queued under their path as
// given or walked (queueKey), never under a rewritten form, so the queued path is the one that
// opens the file.
// Restore: once the signed-in customer's stored queue has loaded, the number of simultaneous
// uploads goes to the browser and, unless the queue was stopped, every saved track not yet final
// is resubmitted as one session (a restart of the queue resubmits its tracks the same way): one
// whose chain had gone past the check for a copy is resumed, so that the copy the library may have
// made of it is taken for the track itself, not for a duplicate. Commands: stop, cancel and
// restart the queue, cancel a track, remove tracks, clear all or the finished ones, repair a bad
// match, set the simultaneous uploads.
// Thread: the renderer thread, except the intake's walk, which holds a counted reference to the
// module and touches only the queue's locked look-ups; everything else it does is posted back.

#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>

#include <map>
#include <string>
#include <vector>

#include "binding/Callback.h"
#include "binding/NativeApiObject.h"
#include "cloud/TaskPoster.h"
#include "upload/DataMarshall.h"
#include "upload/SessionCoordinator.h"
#include "upload/TrackCounts.h"
#include "upload/TrackQueue.h"

namespace Vorlyn {
namespace Upload {

class ApiObject : public Api::NativeApiObject {
public:
    using CallbackRef = CefRefPtr<JS::Callback>;

    // The files of one intake request, on its thread.
    class Batch {
    public:
        Batch(TrackQueue& queue, uint32_t remaining, RestartType restartType)
            : queue(queue), remaining(remaining), restartType(restartType) {}

        // False when the limit was passed, which ends the request.
        bool addPaths(const std::vector<boost::filesystem::path>& paths);
        bool addDirectoryToBatch(boost::filesystem::path path);
        bool addFileToBatch(const boost::filesystem::path& path);

        TrackQueue& queue;
        uint32_t remaining;
        RestartType restartType;
        std::vector<boost::filesystem::path> files;
        uint32_t duplicates = 0;
        uint32_t skipped = 0;
    };

    // A new module, not yet referenced.
    static ApiObject* create();

    // `poster`: how work reaches the renderer thread later (tests run it themselves).
    explicit ApiObject(Wendax::TaskPoster poster = Wendax::postEngineTask);
    ~ApiObject() override;

    CefRefPtr<CefV8Value> createJSObject(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context) override;

    // The intake.
    void addTracks(const std::vector<boost::filesystem::path>& paths, uint32_t remaining, CallbackRef onSuccess,
                   CallbackRef onError, RestartType restartType);
    // Hands the first chunk of the accepted tracks over to the browser and schedules the rest.
    void insertTracks(const std::vector<boost::shared_ptr<Track>>& tracks, const std::wstring& sessionId,
                      RestartType restartType);

    // The restore and the commands.
    void onQueueLoaded();
    void reAddQueue(RestartType restartType);
    void stopQueue();
    void cancelQueue();
    void restartQueue();
    bool cancelTrack(const boost::filesystem::path& path);
    size_t removeTracks(const std::vector<boost::filesystem::path>& paths);
    size_t clear();
    size_t clearCompleted();
    bool fixBadMatch(const boost::filesystem::path& path, const Foundation::WString& objectId);
    void setSimultaneousUploads(int32_t count);

    TrackQueue& queue() { return m_queue; }
    TrackCounts& trackCounts() { return m_trackCounts; }
    SessionCoordinator& sessions() { return m_sessions; }

private:
    void asyncAddTracks(const std::vector<boost::filesystem::path>& paths, uint32_t remaining, CallbackRef onSuccess,
                        CallbackRef onError, RestartType restartType);
    void processBatch(const Batch& batch, CallbackRef onError, CallbackRef onSuccess);
    void postAddFailure(CallbackRef callback, const Batch& batch, const std::string& type);
    // Renderer thread: queues the files, starts their session and schedules their hand-over.
    void acceptFiles(const std::vector<boost::filesystem::path>& files, RestartType restartType);
    void callBackTracksAdded(CallbackRef callback, uint32_t tracksAdded, uint32_t remaining, uint32_t duplicates,
                             uint32_t skipped, const std::string& type);
    // Sets a track's state name under the queue's lock.
    void setTrackState(const boost::shared_ptr<Track>& track, const Foundation::WString& state);
    bool postToRenderer(const std::function<void()>& work, int64_t delayMs);

    CefRefPtr<CefV8Context> m_context;
    TrackQueue m_queue;
    DataMarshall m_marshall;
    TrackCounts m_trackCounts;
    SessionCoordinator m_sessions;
    boost::signals2::scoped_connection m_queueConnection;
    // Held while the restore waits for a signed-in customer with a device id.
    boost::signals2::scoped_connection m_customerConnection;
    // Paths of accepted tracks whose chunk has not come yet, with the number of chunks to come.
    std::map<boost::filesystem::path, int, PathOrder> m_awaitingHandOver;
    const Wendax::TaskPoster m_post;
};

}  // namespace Upload
}  // namespace Vorlyn
