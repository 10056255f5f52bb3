#pragma once
// The HLS stream file's segments after the first: fetched one request at a time in playlist
// order, each success starting the next, and kept for the life of the file. The reader asks for
// a playlist index with getSegment, which also restarts the chain from the first missing segment
// at or after that index (after a seek or a failure). `bufferComplete` says once that every
// segment from there to the end is in.
// Thread: the provider's callbacks and startCache on the renderer thread; getSegment on the audio
// library's reading thread, under the file's mutex. The cache's own lock comes after the file's,
// never before; signals are emitted with it held, except `signalSegmentFailed` of a failed request.

#include <QObject>
#include <QString>

#include <boost/thread/recursive_mutex.hpp>

#include <memory>
#include <vector>

#include "Util/src/BaseLock.h"
#include "audio/MediaPlaylist.h"
#include "audio/SegmentBuffer.h"
#include "audio/SegmentProvider.h"
#include "net/HTTPStatus.h"
#include "net/UrlRequestStats.h"
#include "platform/cef/cef_urlrequest.h"

namespace Vorlyn {
namespace Audio {

class SegmentCache : public QObject {
    Q_OBJECT
public:
    // The playlist is the file's and outlives the cache.
    explicit SegmentCache(MediaPlaylist* playlist);

    void setSegmentProvider(CefRefPtr<SegmentProvider> provider) { mProvider = provider; }
    void setSource(const QString& source) { mSource = source; }
    // Sizes the slots to the playlist (once) and fetches from `index` on.
    void startCache(int index);
    // The segment when it is in (null otherwise); keeps the chain going from `index`.
    std::shared_ptr<SegmentBuffer> getSegment(int index);
    void stopCache();

    void requestSuccessful(const CefString& url, std::shared_ptr<SegmentBuffer> buffer, const UrlRequestStats& stats);
    void requestFailure(const CefString& url, cef_errorcode_t error, HTTPStatus::Code status);

signals:
    void signalSegmentFailed(QString source, CefURLRequest::ErrorCode cefError, HTTPStatus::Code httpStatus);
    void segmentComplete(Vorlyn::UrlRequestStats stats);
    void bufferComplete();

private:
    typedef Foundation::details::BaseLock<boost::recursive_mutex> Lock;
    typedef Locked<Lock> Hold;

    void fetchSegment(int index);
    void makeSegmentRequest(int index);
    void emitBufferCompleteOnce() REQUIRES(mLock);
    void warnIndexOutOfRange(int index) const;
    QString sourceHash() const;

    MediaPlaylist* mPlaylist;
    CefRefPtr<SegmentProvider> mProvider;
    Lock mLock;
    std::vector<std::shared_ptr<SegmentBuffer>> mSlots GUARDED_BY(mLock);
    int32_t mNextIndex GUARDED_BY(mLock) = -1;
    bool mBufferCompleteEmitted GUARDED_BY(mLock) = false;
    QString mSource;
};

}  // namespace Audio
}  // namespace Vorlyn
