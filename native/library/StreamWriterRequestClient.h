#pragma once
// The engine URL request client of a download that is read as a stream: every received block goes
// into a StreamWriter, progress and the outcome go to a StreamWriterRequestClientObserver. It
// neither owns nor closes them; their owner detaches them before they go, since the engine may
// hold the client (and call it) longer than they live.
// Log component "StreamWriterRequestClient".
// Thread: the engine's callbacks on the thread that created the request; detach from any thread.
// A callback uses the writer and observer under the client's lock, so detach waits for one that
// runs, and none reaches them afterwards.

#include <mutex>

#include "Util/src/StreamWriter.h"
#include "library/StreamWriterRequestClientObserver.h"
#include "platform/cef/cef_urlrequest.h"

namespace Vorlyn {

class StreamWriterRequestClient : public CefURLRequestClient {
public:
    // Either may be null.
    StreamWriterRequestClient(StreamWriter* writer, StreamWriterRequestClientObserver* observer);

    // Forgets the writer and the observer: later callbacks reach neither.
    void detach();

    void OnRequestComplete(CefRefPtr<CefURLRequest> request) override;
    void OnUploadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) override;
    void OnDownloadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) override;
    // A block the writer refuses is logged and dropped; the request goes on.
    void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t data_length) override;
    // No credentials are ever given.
    bool GetAuthCredentials(bool isProxy, const CefString& host, int port, const CefString& realm,
                            const CefString& scheme, CefRefPtr<CefAuthCallback> callback) override;

private:
    // Recursive: an observer may detach the client from inside its own callback.
    std::recursive_mutex m_mutex;
    StreamWriter* m_writer;
    StreamWriterRequestClientObserver* m_observer;

    IMPLEMENT_REFCOUNTING(StreamWriterRequestClient);
};

}  // namespace Vorlyn
