#pragma once
// The renderer end of the upload messages: sends the upload module's eight commands to the browser
// and applies the track states the browser sends ("trackState_UploadDataMarshall": 0 path, 1 type
// name, 2 archive) to the queue. The type name at index 1 chooses the state's class, exactly and
// case-sensitively; an unknown name is dropped. A message without a binary at index 2, or whose
// archive cannot be read, applies nothing and is logged ("unreadableTrackState"); the next message
// is handled as usual. The change signal fires after every state that ends a step
// (UploadErrorState, UploadSuccess, MatchSuccess, MatchError, MatchUnsuccessful, TrackSuccessful,
// DuplicateFound, Canceled, Paused). Registers with the router when made, leaves it when destroyed.
// Thread: the renderer thread.

#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>

#include "Util/src/Observable.h"
#include "ipc/ProcessMessageHandler.h"
#include "upload/Track.h"

namespace Vorlyn {
namespace Upload {

class TrackQueue;

// How a track is submitted to the browser: 0 in front of its waiting tracks, else behind them.
enum RestartType : int32_t {
    Restart = 0,
    Add = 1,
    RestartQueue = 2,
};

class DataMarshall : public ProcessMessageHandler, public Observable<boost::signals2::signal<void()>> {
public:
    explicit DataMarshall(TrackQueue* queue);
    ~DataMarshall() override;

    void newUpload(const boost::shared_ptr<Track>& track, RestartType restartType);
    // For a track whose chain went past the check for a copy, in an earlier run or before the
    // queue stopped, and never ended here (Track::mayBeInLibrary): the service may have taken it in
    // without the queue hearing so. The browser runs its chain again and takes the copy the library
    // holds under the track's own path for the track itself.
    void resumeUpload(const boost::shared_ptr<Track>& track, RestartType restartType);
    void fixBadMatch(const boost::shared_ptr<Track>& track);
    // For a track the cloud library took in whose object id never arrived: the browser looks it up
    // again, without taking the track in a second time.
    void lookUpObjectId(const boost::shared_ptr<Track>& track);
    void cancelUpload(const boost::filesystem::path& path);
    void stopQueue();
    void cancelQueue();
    void setSimultaneousUploads(int count);

protected:
    void declareMessageCallbacks() override;

private:
    bool trackState(CefRefPtr<CefBrowser> browser, CefProcessId source, CefRefPtr<CefProcessMessage> message);
    template <class T>
    void applyState(const boost::filesystem::path& path, CefRefPtr<CefBinaryValue> bytes);

    TrackQueue* m_queue;
};

}  // namespace Upload
}  // namespace Vorlyn
