#pragma once
// The byte source behind the audio library's AAC stream of one HLS source ("tavik:" or "fenx:").
// It loads the media playlist, pre-buffers the first segment (ready as soon as 3 seconds of it
// arrived faster than real time, or when it is complete), then hands the library demultiplexed
// ADTS bytes segment by segment from its segment cache, which fetches ahead. It never blocks the
// library's reading thread: when the next segment is not in yet, `read` returns what it has and
// the file signals a stall (`stalled(false)`), and `stalled(true)` once data flows again. A seek
// is a time (setCurrentTime) that the library's following `seek` applies, at the ADTS frame of
// that time in its segment. Failures before the stream is made end the load with
// `fileInitFailed`. A later segment that fails is asked for again after growing waits (its cache
// retries it, with the URL of the playlist then current); once it is lost the failure is reported
// as one `error`, and `read` ends the stream where that segment would begin.
// Thread: startInit and the network callbacks on the thread given at construction (the renderer
// thread); read, seek and getLength on the audio library's threads; the time calls on the
// stream's thread. m_mutex guards the read and seek state; it is taken before the cache's lock.

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <boost/signals2/connection.hpp>

#include <memory>

#include "audio/CustomStreamFile.h"
#include "audio/ManifestProvider.h"
#include "audio/MediaPlaylist.h"
#include "audio/SegmentBuffer.h"
#include "audio/SegmentCache.h"
#include "audio/SegmentProvider.h"
#include "net/HTTPStatus.h"
#include "net/UrlRequestStats.h"

namespace Vorlyn {
namespace Audio {

class HLStreamFile : public QObject, public CustomStreamFile {
    Q_OBJECT
    Q_INTERFACES(Vorlyn::Audio::CustomStreamFile)
public:
    // Every stream reports this length; its end is told only by read returning -1.
    static constexpr uint64_t kLength = 0xFFFFFFFF0ull;

    explicit HLStreamFile(CefThreadId thread = TID_RENDERER);
    ~HLStreamFile() override;

    // True when the playlist load started; only on the file's thread, for a "tavik:" or "fenx:" source.
    bool startInit(const QString& source);
    // The library's stream exists over the file: reads may now move on to later segments.
    void completeInit();

    int32_t read(void* buffer, uint32_t length) override;
    uint64_t getLength() override { return kLength; }
    bool seek(uint64_t offset) override;

    virtual double getCurrentTime();
    // Records the time that the library's following `seek` applies. False when it is the current
    // time: there is nothing to seek, and a library seek would find no recorded time and fail.
    virtual bool setCurrentTime(double seconds);
    virtual double getDuration();
    void stopFetching();

    QString source() const;
    void setSource(const QString& source);

    void manifestUpdated(const MediaPlaylist& playlist);
    virtual void requestSuccessful(const CefString& url, std::shared_ptr<SegmentBuffer> buffer,
                                   const UrlRequestStats& stats);
    virtual void preBuffReady(const CefString& url, std::shared_ptr<SegmentBuffer> buffer);
    virtual void requestFailure(const CefString& url, cef_errorcode_t error, HTTPStatus::Code status);

signals:
    void fileReady(const QString& source);
    void fileInitFailed(const QString& source, uint httpStatus);
    void error(QVariantMap errorParams);
    void segmentComplete(Vorlyn::UrlRequestStats stats);
    void bufferComplete();
    void stalled(bool playing);

private slots:
    void networkFailure(QString url, CefURLRequest::ErrorCode error, HTTPStatus::Code status);

private:
    void loadManifest();
    void getPreBuff();
    // REQUIRES: m_mutex for all below.
    bool atEnd() const;
    bool needsNextSegment() const;
    bool advanceToReadIndex();
    int32_t readFromCurrent(uint8_t* destination, uint32_t length);
    void updateReadIndex();
    void applySeekOverride();
    void setReadOffsetForSeek();
    // The playlist item of `index`, null when the playlist has none there (it may have been
    // refreshed shorter).
    const PlaylistItem* item(int index) const;
    QString sourceText() const { return QStringLiteral(" source > ") + m_source; }

    const CefThreadId m_thread;
    QString m_source;
    MediaPlaylist m_playlist;
    uint64_t m_readOffset = 0;
    int32_t m_readIndex = -1;
    bool m_initComplete = false;
    std::shared_ptr<SegmentBuffer> m_currentSegment;
    CefRefPtr<SegmentProvider> m_segmentProvider;
    CefRefPtr<ManifestProvider> m_manifestProvider;
    boost::signals2::scoped_connection m_manifestConnections[2];
    SegmentCache m_segmentCache;
    QElapsedTimer m_loadTimer;
    bool m_preBuffActive = false;
    mutable QRecursiveMutex m_mutex;
    double m_seekTime = -1.0;
    int32_t m_seekIndex = -1;
    double m_lastSeekTime = -1.0;
    int32_t m_stallState = 1;
};

}  // namespace Audio
}  // namespace Vorlyn
