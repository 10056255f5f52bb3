#pragma once
// The HLS stream file's segments after the first: fetched one request at a time in playlist
// order, each success starting the next, and kept for the life of the file. The reader asks for
// a playlist index with getSegment, which also restarts the chain from the first missing segment
// at or after that index (after a seek). `bufferComplete` says once that every segment from there
// to the end is in.
// A segment whose request fails is asked for again after growing waits, drawn as the request
// layer's retries draw theirs (below 3, 9 and 21 seconds), while the chain waits for it and the
// reader's calls start nothing; after kSegmentRetries failed retries the segment is lost:
// `signalSegmentFailed` reports it once, and it is never asked for again. The report goes out
// before the reader can find the segment lost, so the page hears why the stream ended first.
// Thread: the provider's callbacks, the retries and startCache on the thread given at
// construction (the renderer thread); getSegment and isLost on the audio library's reading
// thread, under the file's mutex. The cache's own lock comes after the file's, never before;
// signals are emitted with it held, except `signalSegmentFailed` of a failed request. The cache
// is destroyed on its thread.

#include <QObject>
#include <QString>

#include <boost/function.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <memory>
#include <vector>

#include "Util/src/BaseLock.h"
#include "audio/MediaPlaylist.h"
#include "audio/SegmentBuffer.h"
#include "audio/SegmentProvider.h"
#include "net/ExponentialRetryPolicy.h"
#include "net/HTTPStatus.h"
#include "net/UrlRequestStats.h"
#include "platform/cef/cef_urlrequest.h"

namespace Vorlyn {
namespace Audio {

class SegmentCache : public QObject {
    Q_OBJECT
public:
    // A draw in [0, 1) that scales a retry's wait.
    typedef boost::function<double()> RandomSource;
    // Retries of one failed segment before it is lost: a segment is asked for at most
    // kSegmentRetries + 1 times (each of which the provider may try three times at once when it
    // fails for a passing reason).
    static constexpr int kSegmentRetries = ExponentialRetryPolicy::kMaxRetries;

    // The playlist is the file's and outlives the cache. `random` draws the retries' waits.
    explicit SegmentCache(MediaPlaylist* playlist, CefThreadId thread = TID_RENDERER,
                          RandomSource random = RandomSource());
    ~SegmentCache() override;

    void setSegmentProvider(CefRefPtr<SegmentProvider> provider) { m_provider = provider; }
    void setSource(const QString& source) { m_source = source; }
    // Sizes the slots to the playlist (once) and fetches from `index` on.
    void startCache(int index);
    // The segment when it is in (null otherwise); keeps the chain going from `index`.
    std::shared_ptr<SegmentBuffer> getSegment(int index);
    // Whether the segment failed its last retry: the stream cannot go on there.
    bool isLost(int index);
    void stopCache();

    void requestSuccessful(const CefString& url, std::shared_ptr<SegmentBuffer> buffer, const UrlRequestStats& stats);
    void requestFailure(int index, const CefString& url, cef_errorcode_t error, HTTPStatus::Code status);

signals:
    void signalSegmentFailed(QString source, CefURLRequest::ErrorCode cefError, HTTPStatus::Code httpStatus);
    void segmentComplete(Vorlyn::UrlRequestStats stats);
    void bufferComplete();

private:
    typedef Foundation::details::BaseLock<boost::recursive_mutex> Lock;
    typedef Locked<Lock> Hold;
    class RetryTask;

    void fetchSegment(int index);
    void makeSegmentRequest(int index);
    // The retry `task` of a failed segment came due: asked for again unless the chain moved on.
    void retrySegment(RetryTask* task, int index);
    // Counts a failed request of the slot and waits to retry it; true when it has no retry left,
    // and then the caller reports the failure before markLost tells the reader.
    bool countFailure(int index);
    // From now on the reader finds the segment lost, and the stream ends where it would begin.
    void markLost(int index);
    void emitBufferCompleteOnce() REQUIRES(m_lock);
    void warnIndexOutOfRange(int index) const;
    QString sourceHash() const;

    MediaPlaylist* m_playlist;
    const CefThreadId m_thread;
    const RandomSource m_random;
    CefRefPtr<SegmentProvider> m_provider;
    Lock m_lock;
    std::vector<std::shared_ptr<SegmentBuffer>> m_slots GUARDED_BY(m_lock);
    // Failed requests per slot; beyond kSegmentRetries the slot's segment is lost.
    std::vector<int> m_failures GUARDED_BY(m_lock);
    std::vector<CefRefPtr<RetryTask>> m_retries GUARDED_BY(m_lock);  // waiting to come due
    int32_t m_nextIndex GUARDED_BY(m_lock) = -1;
    bool m_bufferCompleteEmitted GUARDED_BY(m_lock) = false;
    QString m_source;
};

}  // namespace Audio
}  // namespace Vorlyn
