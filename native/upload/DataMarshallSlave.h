#pragma once
// The browser end of the upload messages: hands the renderer's eight commands
// ("newUpload_UploadDataMarshall", "resumeUpload_...", "fixBadMatch_...", "lookUpObjectId_...",
// "cancelUpload_...", "stopQueue_...", "cancelQueue_...", "setSimultaneousUploads_...", each with
// plain values at fixed list indexes) to its observer, the coordinator, and sends every track
// state as "trackState_UploadDataMarshall" (0 path, 1 type name, 2 the state's archive). Registers
// with the process's router when made and leaves it when destroyed.
// Thread: the commands arrive on the browser's UI thread; sendTrackState may be called on any
// thread (the router sends from any) and sends there, so the states of one job keep their order.

#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>

#include "Util/src/StringImpl.h"
#include "ipc/ProcessMessageHandler.h"
#include "upload/TrackState.h"

namespace Vorlyn {
namespace Upload {

class DataMarshallSlave : public ProcessMessageHandler {
public:
    class Observer {
    public:
        virtual void onNewUpload(const boost::filesystem::path& path, int append) = 0;
        // A track whose earlier chain may have brought it into the library unheard.
        virtual void resumeUpload(const boost::filesystem::path& path, int append) = 0;
        virtual void fixBadMatch(const boost::filesystem::path& path, const Foundation::WString& objectId) = 0;
        // `importKind`: non-zero for a file uploaded, zero for one imported after a match.
        virtual void lookUpObjectId(const boost::filesystem::path& path, int importKind) = 0;
        virtual void cancelUpload(const boost::filesystem::path& path) = 0;
        virtual void onStopQueue() = 0;
        virtual void onCancelQueue() = 0;
        virtual void setSimultaneousUploads(int count) = 0;

    protected:
        ~Observer() = default;
    };

    explicit DataMarshallSlave(Observer* observer);
    ~DataMarshallSlave() override;

    void sendTrackState(boost::shared_ptr<TrackState> state);

protected:
    void declareMessageCallbacks() override;

private:
    bool newUpload(CefRefPtr<CefBrowser> browser, CefProcessId source, CefRefPtr<CefProcessMessage> message);
    bool resumeUpload(CefRefPtr<CefBrowser> browser, CefProcessId source, CefRefPtr<CefProcessMessage> message);
    bool fixBadMatch(CefRefPtr<CefBrowser> browser, CefProcessId source, CefRefPtr<CefProcessMessage> message);
    bool lookUpObjectId(CefRefPtr<CefBrowser> browser, CefProcessId source, CefRefPtr<CefProcessMessage> message);
    bool cancelUpload(CefRefPtr<CefBrowser> browser, CefProcessId source, CefRefPtr<CefProcessMessage> message);
    bool stopQueue(CefRefPtr<CefBrowser> browser, CefProcessId source, CefRefPtr<CefProcessMessage> message);
    bool cancelQueue(CefRefPtr<CefBrowser> browser, CefProcessId source, CefRefPtr<CefProcessMessage> message);
    bool setSimultaneousUploads(CefRefPtr<CefBrowser> browser, CefProcessId source,
                                CefRefPtr<CefProcessMessage> message);

    Observer* m_observer;
};

}  // namespace Upload
}  // namespace Vorlyn
