#pragma once
// The engine client of one segment request: it counts the body's bytes into its statistics and
// writes every byte, whatever the status, into its writer (the segment's demultiplexer); for a
// segment that is a byte range of its URL, a server that answers 200 with the whole resource
// instead of 206 with the range has only the range's bytes written. At each attempt's end it
// logs the attempt, reports its metric and says through `m_completed` or `m_failed` how it went.
// A retry goes through the same client: the statistics run on across attempts, and the provider
// may give it a fresh writer first.
// Thread: the thread that created the engine requests (the renderer thread).

#include <boost/signals2/signal.hpp>

#include <memory>

#include "Util/src/StreamWriter.h"
#include "audio/MediaPlaylist.h"
#include "net/HTTPStatus.h"
#include "net/UrlRequestStats.h"
#include "platform/cef/cef_urlrequest.h"

namespace Vorlyn {

// The log record of one finished attempt ("segmentRequestComplete"), only for a request that has
// both its request and a response.
void logResponseComplete(CefRefPtr<CefURLRequest> request, const UrlRequestStats& stats);

namespace Audio {

// The "pageLoaded" metric of one attempt, platform "hlsSegmentRequest".
void reportSegmentRequestMetric(CefRefPtr<CefURLRequest> request, int64_t durationMs);

class SegmentRequestClient : public CefURLRequestClient {
public:
    typedef boost::signals2::signal<void(const UrlRequestStats&)> CompletedSignal;
    typedef boost::signals2::signal<void(cef_errorcode_t, HTTPStatus::Code)> FailedSignal;

    SegmentRequestClient(std::shared_ptr<StreamWriter> writer, const UrlRequestStats::Clock& clock,
                         ByteRange range = ByteRange());

    void OnRequestComplete(CefRefPtr<CefURLRequest> request) override;
    void OnUploadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) override;
    void OnDownloadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) override;
    void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t dataLength) override;
    bool GetAuthCredentials(bool isProxy, const CefString& host, int port, const CefString& realm,
                            const CefString& scheme, CefRefPtr<CefAuthCallback> callback) override;

    void connectCompleted(const CompletedSignal::slot_type& slot);
    // Replaces every slot of `m_failed` with this one.
    void connectFailed(const FailedSignal::slot_type& slot);
    void disconnectAll();
    // The next attempt's body goes here, from its first byte.
    void setWriter(std::shared_ptr<StreamWriter> next);

private:
    // Writes what of `length` bytes at `m_bodyOffset` of the answer belongs to the segment.
    void writeSegmentBytes(CefRefPtr<CefURLRequest> request, const char* data, size_t length);

    std::shared_ptr<StreamWriter> m_writer;
    const ByteRange m_range;
    // Bytes of the current attempt's body received so far.
    uint64_t m_bodyOffset = 0;
    CompletedSignal m_completed;
    FailedSignal m_failed;
    UrlRequestStats m_stats;

    IMPLEMENT_REFCOUNTING(SegmentRequestClient);
};

}  // namespace Audio
}  // namespace Vorlyn
