#pragma once
// Downloads the segments of one HLS stream. A segment is named by its URL, its byte range within
// that URL (the whole resource, or a sub-range of a file that holds several segments, asked for
// with a "Range" header) and its playlist index; its body runs through SegmentRequestClient ->
// MPEG2TSFilter -> the caller's builder into a new SegmentBuffer, which holds the segment's AAC
// audio. One request per URL and range is in flight: asking again for a pending one is dropped
// without a callback. A request that times out, loses its
// connection or gets a 5xx is tried again at once, at most twice, each attempt from an empty
// buffer and a fresh demultiplexer, so a cut attempt leaves nothing behind. The outcome reaches
// the caller's success or failure callback; `cancelAll` closes the provider for good: pending
// requests are cancelled and later ones dropped, and no callback runs any more.
// Thread: table work on the thread given at construction (the renderer thread); createNewRequest
// and cancelAll move themselves there when called from another thread.

#include <QString>

#include <boost/function.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <utility>

#include "audio/MediaPlaylist.h"
#include "audio/SegmentBuffer.h"
#include "audio/SegmentBufferBuilder.h"
#include "audio/SegmentRequestClient.h"
#include "net/HTTPStatus.h"
#include "net/UrlRequestStats.h"
#include "platform/cef/cef_urlrequest.h"

namespace Vorlyn {
namespace Audio {

class SegmentProvider : public virtual CefBase {
public:
    typedef boost::function<void(const CefString& url, std::shared_ptr<SegmentBuffer> buffer, const UrlRequestStats& stats)>
        SuccessCallback;
    typedef boost::function<void(const CefString& url, cef_errorcode_t error, HTTPStatus::Code status)> FailureCallback;
    typedef boost::function<void(const CefString& url, std::shared_ptr<SegmentBuffer> buffer)> PreBuffCallback;

    explicit SegmentProvider(CefThreadId thread = TID_RENDERER,
                             UrlRequestStats::Clock clock = &UrlRequestStats::steadyNow);
    ~SegmentProvider() override;
    SegmentProvider(const SegmentProvider&) = delete;
    SegmentProvider& operator=(const SegmentProvider&) = delete;

    // Used in log records only, hashed.
    void setSource(const QString& source) { m_source = source; }
    void requestSegment(const CefString& url, ByteRange range, unsigned index, const SuccessCallback& onSuccess,
                        const FailureCallback& onFailure);
    // The builder hands `onPreBuff` one early copy once enough audio has arrived.
    void requestPreBuff(const CefString& url, ByteRange range, unsigned index, const PreBuffCallback& onPreBuff,
                        const SuccessCallback& onSuccess, const FailureCallback& onFailure);
    void createNewRequest(const CefString& url, ByteRange range, unsigned index, const SuccessCallback& onSuccess,
                          const FailureCallback& onFailure, std::shared_ptr<SegmentBufferBuilder> builder);
    void cancelAll();

    // Whether a retry is due: fewer than two retries so far and a transient failure.
    static bool shouldRetry(cef_errorcode_t error, int attempts, HTTPStatus::Code status);

private:
    // A request's place in the table: two items of one file are two requests.
    typedef std::pair<CefString, ByteRange> Key;

    struct RequestEntry {
        FailureCallback onFailure;
        CefRefPtr<CefRequest> request;
        CefRefPtr<CefURLRequest> urlRequest;
        CefRefPtr<SegmentRequestClient> client;
        std::shared_ptr<SegmentBuffer> buffer;
        std::shared_ptr<SegmentBufferBuilder> builder;
    };

    static void onRequestSucceeded(CefRefPtr<SegmentProvider> provider, const Key& key,
                                   std::shared_ptr<SegmentBuffer> buffer, const UrlRequestStats& stats);
    static void onRequestFailed(CefRefPtr<SegmentProvider> provider, const Key& key, int attempts,
                                cef_errorcode_t error, HTTPStatus::Code status);

    void makeRequest(const Key& key, RequestEntry& entry, unsigned index);
    void startRequest(const Key& key, RequestEntry& entry);
    void requestSucceeded(const Key& key, std::shared_ptr<SegmentBuffer> buffer, const UrlRequestStats& stats);
    void handleRequestFailure(const Key& key, cef_errorcode_t error, HTTPStatus::Code status, int attempts);
    void retryRequest(const Key& key, int attempts);
    void removeRequestAndNotifyFailure(const Key& key, cef_errorcode_t error, HTTPStatus::Code status);
    void removeRequestTableEntry(const Key& key);

    std::map<Key, RequestEntry> m_requests;
    QString m_source;
    const CefThreadId m_thread;
    const UrlRequestStats::Clock m_clock;
    // Set by cancelAll on any thread; from then on nothing is requested or called back.
    std::atomic<bool> m_closed{false};

    IMPLEMENT_REFCOUNTING(SegmentProvider);
};

}  // namespace Audio
}  // namespace Vorlyn
