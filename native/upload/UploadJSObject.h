#pragma once
// The page object of the "Upload" module in one script context. Its eleven functions check their
// arguments (a mismatch, also a list of paths holding anything but strings, throws
// "incorrectArguments", logs it and does nothing) and call the module; its observable objects
// "queue" ({list, paused, simultaneousUploads}), "status" ({value: "loading", then "loaded" once;
// error: the queue's storeError, "" while the store keeps what the page sees}) and "trackCount" ({successful, total, errors, duplicates, percentComplete}) and one object per
// queued track ({metadata, status, error, progress}, kept while its path stays queued) follow the
// queue, the counts and the tracks.
// Updates for a context that is gone are skipped; the per-track objects still follow the queue.
// Thread: the renderer thread.

#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>

#include <map>
#include <string>

#include "binding/NativeJSObject.h"
#include "upload/TrackQueue.h"

namespace Vorlyn {
namespace Upload {

class ApiObject;

// The script object of one queued track.
class JSTrack : public virtual CefBase {
public:
    JSTrack(CefRefPtr<CefV8Context> context, const boost::shared_ptr<Track>& track);
    ~JSTrack() override;

    CefRefPtr<CefV8Value> trackObject() const { return m_trackObject; }

private:
    void onTrackUpdate(TrackUpdateType type);
    void buildObjects();
    void updateMetadata();
    void updateStatus();
    void updateError();
    void updateProgress();

    CefRefPtr<CefV8Context> m_context;
    boost::signals2::scoped_connection m_trackConnection;
    boost::shared_ptr<Track> m_track;
    CefRefPtr<CefV8Value> m_metadata;
    CefRefPtr<CefV8Value> m_status;
    CefRefPtr<CefV8Value> m_error;
    CefRefPtr<CefV8Value> m_progress;
    CefRefPtr<CefV8Value> m_trackObject;

    IMPLEMENT_REFCOUNTING(JSTrack);
};

class JSObject : public JS::NativeJSObject {
public:
    JSObject(CefRefPtr<CefV8Context> context, ApiObject* api);
    ~JSObject() override;

    bool addTracks(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    bool restartTracks(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    bool cancelTracks(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    bool removeTracks(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    bool fixBadMatch(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    bool setSimultaneousUploads(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    bool stopQueue(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    bool cancelQueue(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    bool restartQueue(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    bool clear(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    bool clearCompleted(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);

    // (finished x 100 / total) rounded down; 0 without tracks, 100 when more finished than queued.
    static int percentComplete(int successful, int total, int errors, int duplicates);

protected:
    void registerFunctions(CefRefPtr<CefV8Value> object) override;

private:
    void createObjects();
    void onQueueChanged();
    void onTrackCountsChanged();
    void syncTracks(const TrackQueue::TrackMap& tracks);
    void markLoaded();
    bool contextValid() const { return m_context && m_context->IsValid(); }

    boost::signals2::scoped_connection m_countsConnection;
    boost::signals2::scoped_connection m_queueConnection;
    std::map<std::wstring, CefRefPtr<JSTrack>> m_jsTracks;
    CefRefPtr<CefV8Value> m_queue;
    CefRefPtr<CefV8Value> m_status;
    CefRefPtr<CefV8Value> m_trackCount;
    CefRefPtr<CefV8Context> m_context;
    ApiObject* m_api;
    bool m_loaded = false;
};

}  // namespace Upload
}  // namespace Vorlyn
