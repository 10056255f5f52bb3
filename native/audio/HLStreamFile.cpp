/*
 * Turns the segments of an HLS playlist into one continuous run of bytes for the audio library.
 * startInit loads the playlist, then an early copy of the first segment, which is announced with
 * fileReady; completeInit has to follow before reading can pass from one segment to the next.
 * After that, read takes bytes from the current segment and fetches the following ones from the
 * segment cache. A seek is first recorded by setCurrentTime and carried out when the library calls
 * seek. Several methods call each other with m_mutex held, so the mutex has to be recursive.
 */
#include "audio/HLStreamFile.h"

#include <boost/bind/bind.hpp>

#include <cmath>
#include <cstring>

#include "Util/src/FileSystemUtility.h"
#include "Util/src/LogStream.h"
#include "Util/src/NetErrorNames.h"
#include "ipc/TextConversion.h"
#include "audio/AudioErrors.h"
#include "audio/HlsSource.h"
#include "platform/cef/cef_task.h"

namespace Vorlyn {
namespace Audio {

namespace {

// How long the early copy of the first segment counts as, for the playback time.
constexpr double kPreBuffSeconds = 3.0;

}  // namespace

// The cache gets the address of m_playlist, so that member has to stay in place as long as the
// cache lives; a new playlist is assigned into it.
HLStreamFile::HLStreamFile(CefThreadId thread)
    : m_thread(thread), m_segmentProvider(new SegmentProvider(thread)), m_segmentCache(&m_playlist, thread) {
    // One provider serves both: the file requests the first segment from it directly, the cache
    // the later ones.
    m_segmentCache.setSegmentProvider(m_segmentProvider);
    // Direct: the cache emits on the renderer thread and on the library's reading thread, and
    // these receivers take no lock of the file.
    connect(&m_segmentCache, &SegmentCache::signalSegmentFailed, this, &HLStreamFile::networkFailure,
            Qt::DirectConnection);
    connect(&m_segmentCache, &SegmentCache::segmentComplete, this, &HLStreamFile::segmentComplete, Qt::DirectConnection);
    connect(&m_segmentCache, &SegmentCache::bufferComplete, this, &HLStreamFile::bufferComplete, Qt::DirectConnection);
}

HLStreamFile::~HLStreamFile() {
    // Cut before the requests are cancelled, so that nothing the cache emits meanwhile reaches an
    // object that is being destroyed.
    m_segmentCache.disconnect(this);
    // Closes the provider: nothing it still has in flight or queued calls back into the cache.
    m_segmentProvider->cancelAll();
}

QString HLStreamFile::source() const {
    QMutexLocker hold(&m_mutex);
    return m_source;
}

void HLStreamFile::setSource(const QString& source) {
    QMutexLocker hold(&m_mutex);
    m_source = source;
    m_segmentCache.setSource(source);
    m_segmentProvider->setSource(source);
}

// True only says that loading has begun; the outcome arrives later as fileReady or fileInitFailed.
// A false return emits neither signal. The elapsed times in the later log entries count from the
// timer started here.
bool HLStreamFile::startInit(const QString& source) {
    VORLYN_LOG(Logging::Trace, "AudioHLStreamFile") << "sourceUrl = " << source;
    VORLYN_LOG(Logging::Info, "AudioHLStreamFile").setEventName(QStringLiteral("hlsTrackStartInit"))
        << " source > " << hashStringFnv1(source);
    if (!CefCurrentlyOn(m_thread)) {
        VORLYN_LOG(Logging::Error, "AudioHLStreamFile").setEventName(QStringLiteral("mainThreadRequired"));
        return false;
    }
    if (!isHlsSource(source)) {
        VORLYN_LOG(Logging::Error, "AudioHLStreamFile").setEventName(QStringLiteral("hlsUnexpectedScheme"))
            << " scheme " << source.section(QLatin1Char(':'), 0, 0);
        return false;
    }
    setSource(source);
    m_loadTimer.start();
    loadManifest();
    return true;
}

void HLStreamFile::loadManifest() {
    m_manifestProvider = new ManifestProvider(toCefString(hlsPlaylistUrl(source())), m_thread);
    // Copied into the failure callback, so that a failed manifest is reported under the source and
    // not under the playlist address derived from it.
    const QString failingUrl = source();
    const ManifestProvider::Connections connections = m_manifestProvider->connect(
        boost::bind(&HLStreamFile::manifestUpdated, this, boost::placeholders::_1),
        [this, failingUrl](cef_errorcode_t error, HTTPStatus::Code status) { networkFailure(failingUrl, error, status); });
    m_manifestConnections[0] = connections.first;
    m_manifestConnections[1] = connections.second;
    m_manifestProvider->fetch();
}

void HLStreamFile::manifestUpdated(const MediaPlaylist& playlist) {
    QMutexLocker hold(&m_mutex);
    VORLYN_LOG(Logging::Info, "AudioHLStreamFile")
            .setEventName(QStringLiteral("bitrateManifestReceived"))
            .addMetadata(QStringLiteral("elapsed"), m_loadTimer.elapsed())
        << sourceText();
    m_playlist = playlist;
    // A manifest that arrives after initialisation replaces the playlist without requesting the
    // first segment again.
    if (!m_initComplete) getPreBuff();
}

void HLStreamFile::getPreBuff() {
    QMutexLocker hold(&m_mutex);
    if (m_playlist.items().empty()) {
        VORLYN_LOG(Logging::Error, "AudioHLStreamFile").setEventName(QStringLiteral("playlistEmpty")) << sourceText();
        // Initialisation is not complete at this point, so this comes out as fileInitFailed and
        // not as a playback error.
        networkFailure(m_source, ERR_INVALID_RESPONSE, HTTPStatus::NONE);
        return;
    }
    using namespace boost::placeholders;
    const PlaylistItem& first = m_playlist.items().front();
    m_segmentProvider->requestPreBuff(toCefString(first.url()), first.byteRange(), 0,
                                     boost::bind(&HLStreamFile::preBuffReady, this, _1, _2),
                                     boost::bind(&HLStreamFile::requestSuccessful, this, _1, _2, _3),
                                     boost::bind(&HLStreamFile::requestFailure, this, _1, _2, _3));
}

void HLStreamFile::preBuffReady(const CefString& /*url*/, std::shared_ptr<SegmentBuffer> buffer) {
    // Buffer, read index and stall state are all set before fileReady, because a directly
    // connected receiver may start to read the file at once.
    m_currentSegment = buffer;
    m_preBuffActive = true;
    m_readIndex = buffer->sequenceIndex();
    VORLYN_LOG(Logging::Info, "AudioHLStreamFile")
            .setEventName(QStringLiteral("preBuffReady"))
            .addMetadata(QStringLiteral("elapsed"), m_loadTimer.elapsed())
        << sourceText();
    m_stallState = 0;
    emit fileReady(source());
}

void HLStreamFile::requestSuccessful(const CefString& url, std::shared_ptr<SegmentBuffer> buffer,
                                     const UrlRequestStats& stats) {
    if (!buffer) return;
    QMutexLocker hold(&m_mutex);
    // The complete segment came without a usable early copy, so it takes the role of both: it is
    // announced like an early copy, then the flag is cleared because no further bytes of this
    // segment will follow.
    if (!m_currentSegment || m_currentSegment->size() == 0) {
        VORLYN_LOG(Logging::Warning, "AudioHLStreamFile").setEventName(QStringLiteral("gotFirstSegmentBeforePrebuff"));
        preBuffReady(url, buffer);
        m_preBuffActive = false;
        m_segmentCache.startCache(m_currentSegment->sequenceIndex() + 1);
        return;
    }
    // Without an active early copy there is nothing to replace, and swapping the buffer now could
    // pull the segment away from under the read offset.
    if (!m_preBuffActive) {
        VORLYN_LOG(Logging::Error, "AudioHLStreamFile")
                .setEventName(QStringLiteral("unexpectedRequestCompleted"))
                .addMetadata(QStringLiteral("index"), buffer->sequenceIndex())
            << sourceText();
        return;
    }
    const int32_t index = buffer->sequenceIndex();
    if (index == m_currentSegment->sequenceIndex() && index == m_readIndex) {
        emit segmentComplete(stats);
        VORLYN_LOG(Logging::Info, "AudioHLStreamFile")
                .setEventName(QStringLiteral("firstSegmentReady"))
                .addMetadata(QStringLiteral("elapsed"), m_loadTimer.elapsed())
            << sourceText();
        // The same bytes, longer: reading goes on at the same offset.
        m_currentSegment = buffer;
        m_segmentCache.startCache(index + 1);
    } else {
        VORLYN_LOG(Logging::Error, "AudioHLStreamFile")
                .setEventName(QStringLiteral("wrongSegmentInPrebuff"))
                .addMetadata(QStringLiteral("mReadIndex"), m_readIndex)
                .addMetadata(QStringLiteral("index"), index)
            << sourceText();
    }
    // Cleared for a mismatched segment too: while the flag is set, updateReadIndex and
    // needsNextSegment refuse to move on, and reading could not leave the first segment.
    m_preBuffActive = false;
}

void HLStreamFile::requestFailure(const CefString& url, cef_errorcode_t error, HTTPStatus::Code status) {
    VORLYN_LOG(Logging::Error, "AudioHLStreamFile")
            .setEventName(QStringLiteral("firstSegmentFailed"))
            .addMetadata(QStringLiteral("errorCode"), static_cast<int>(error))
            .addMetadata(QStringLiteral("errorString"), cefErrorCodeToString(error))
            .addMetadata(QStringLiteral("httpStatus"), static_cast<int>(status))
        << sourceText();
    // The early copy may already be playing when the rest of the segment fails, so networkFailure
    // decides between a failed start and a playback error.
    networkFailure(toQString(url), error, status);
}

// Switches the file from examination to playback: from here on seek needs a time recorded by
// setCurrentTime, the read index may advance, and failures are reported through error.
void HLStreamFile::completeInit() {
    QMutexLocker hold(&m_mutex);
    m_initComplete = true;
    VORLYN_LOG(Logging::Info, "AudioHLStreamFile")
            .setEventName(QStringLiteral("hlsInitComplete"))
            .addMetadata(QStringLiteral("elapsed"), m_loadTimer.elapsed())
        << sourceText();
}

// The pointer leads into m_playlist and is valid only until the next manifest replaces the items,
// so callers use it while they hold m_mutex.
const PlaylistItem* HLStreamFile::item(int index) const {
    if (index < 0 || index >= static_cast<int>(m_playlist.items().size())) return nullptr;
    return &m_playlist.items()[index];
}

// Also true while there is no segment at all, so a read before the first buffer returns -1.
bool HLStreamFile::atEnd() const {
    return !m_currentSegment || m_readIndex >= static_cast<int>(m_playlist.items().size());
}

bool HLStreamFile::needsNextSegment() const {
    return m_initComplete && !m_preBuffActive && !atEnd() && m_currentSegment->sequenceIndex() != m_readIndex;
}

// When the cache does not have the segment, nothing is changed and the next read tries again. The
// offset is set to 0 before the pending seek is applied, since the seek may move it further into
// the segment.
bool HLStreamFile::advanceToReadIndex() {
    std::shared_ptr<SegmentBuffer> next = m_segmentCache.getSegment(m_readIndex);
    if (!next) return false;
    m_currentSegment = next;
    m_readOffset = 0;
    setReadOffsetForSeek();
    return true;
}

int32_t HLStreamFile::readFromCurrent(uint8_t* destination, uint32_t length) {
    // After a seek or at the end of a segment the buffer and the read index differ; 0 bytes then
    // tells read to look for the next segment.
    if (!m_currentSegment || m_currentSegment->sequenceIndex() != m_readIndex || m_readOffset >= m_currentSegment->size())
        return 0;
    const uint32_t count =
        m_currentSegment->read(destination, length, static_cast<uint32_t>(m_readOffset));
    m_readOffset += count;
    updateReadIndex();
    return static_cast<int32_t>(count);
}

void HLStreamFile::updateReadIndex() {
    // The early copy's end is not the segment's: the rest comes with the complete segment.
    if (!m_initComplete || m_preBuffActive) return;
    if (m_readOffset != m_currentSegment->size()) return;
    if (atEnd()) {
        VORLYN_LOG(Logging::Info, "AudioHLStreamFile").setEventName(QStringLiteral("hitEndOfLastSegment"));
        return;
    }
    VORLYN_LOG(Logging::Info, "AudioHLStreamFile")
            .setEventName(QStringLiteral("hitEndOfSegment"))
            .addMetadata(QStringLiteral("index"), m_readIndex)
        << sourceText();
    // With 10 segments, finishing index 9 sets the read index to 10, which atEnd recognises, so
    // the next read returns -1. After index 3 it becomes 4, and with offset 0 getCurrentTime gives
    // the start of segment 4 until its bytes arrive.
    m_readIndex = m_currentSegment->sequenceIndex() + 1;
    m_readOffset = 0;
}

int32_t HLStreamFile::read(void* buffer, uint32_t length) {
    QMutexLocker hold(&m_mutex);
    if (atEnd()) {
        VORLYN_LOG(Logging::Info, "AudioHLStreamFile").setEventName(QStringLiteral("readAtEndOfFile"));
        return -1;
    }
    auto* destination = static_cast<uint8_t*>(buffer);
    int32_t count = readFromCurrent(destination, length);
    // With 100 bytes left in segment 3 and a request for 300, the first part delivers 100 and
    // moves the index to 4; if segment 4 is cached, 200 more follow behind them. If it is not, the
    // call returns 100 and later calls return 0 until it arrives.
    if (needsNextSegment()) {
        if (advanceToReadIndex()) {
            VORLYN_LOG(Logging::Info, "AudioHLStreamFile")
                    .setEventName(QStringLiteral("newSegment"))
                    .addMetadata(QStringLiteral("index"), m_currentSegment->sequenceIndex())
                << sourceText();
            count += readFromCurrent(destination + count, length - static_cast<uint32_t>(count));
            if (m_stallState == 1) emit stalled(true);
            m_stallState = 0;
        } else if (m_segmentCache.isLost(m_readIndex)) {
            // Its failure has been reported: the stream ends here, as a download that broke off does.
            VORLYN_LOG(Logging::Info, "AudioHLStreamFile")
                    .setEventName(QStringLiteral("readAtLostSegment"))
                    .addMetadata(QStringLiteral("index"), m_readIndex)
                << sourceText();
            // Bytes already copied are delivered first; the next call copies none and reports the
            // end.
            return count > 0 ? count : -1;
        } else {
            // The state lets a stall be announced once, however often the library asks again, and
            // the matching stalled(true) is sent only after such an announcement.
            if (m_stallState == 0) emit stalled(false);
            m_stallState = 1;
        }
    }
    return count;
}

double HLStreamFile::getCurrentTime() {
    QMutexLocker hold(&m_mutex);
    const PlaylistItem* current = item(m_readIndex);
    if (current && m_currentSegment && m_currentSegment->sequenceIndex() == m_readIndex && m_currentSegment->size() > 0) {
        const double segmentSeconds = m_preBuffActive ? kPreBuffSeconds : current->duration();
        // Time is taken as proportional to bytes: offset 50,000 of 200,000 in a 10 s segment
        // starting at 20 s gives 22.5 s. For the early copy the size covers only part of the
        // segment, so the segment's full duration would make the time run too fast.
        return current->startTime() + static_cast<double>(m_readOffset) * segmentSeconds / m_currentSegment->size();
    }
    // While the segment of a seek is still loading, the wanted time is shown. The exact comparison
    // works because -1.0 is assigned as a marker and not calculated.
    if (m_lastSeekTime != -1.0) return m_lastSeekTime;
    if (atEnd()) return m_playlist.items().empty() ? 0.0 : m_playlist.items().back().endTime();
    if (current && m_readOffset == 0) return current->startTime();
    return 0.0;
}

bool HLStreamFile::setCurrentTime(double seconds) {
    QMutexLocker hold(&m_mutex);
    // False tells HLStream to leave the channel alone, as it already stands at this time.
    if (seconds == getCurrentTime()) {
        VORLYN_LOG(Logging::Info, "AudioHLStreamFile").setEventName(QStringLiteral("upToDate")) << sourceText();
        return false;
    }
    const auto found = m_playlist.findItem(seconds);
    if (found == m_playlist.items().end()) {
        VORLYN_LOG(Logging::Warning, "AudioHLStreamFile")
                .setEventName(QStringLiteral("timePastEnd"))
                .addMetadata(QStringLiteral("duration"),
                             m_playlist.items().empty() ? 0.0 : m_playlist.items().back().endTime())
                .addMetadata(QStringLiteral("time"), seconds)
            << sourceText();
        // The library's seek fails on it and the caller hears of a seek that could not be made.
        return true;
    }
    // Only recorded here; reading goes on at the old place until the library's seek picks the pair
    // up.
    m_seekTime = seconds;
    m_seekIndex = static_cast<int32_t>(found - m_playlist.items().begin());
    VORLYN_LOG(Logging::Info, "AudioHLStreamFile")
            .setEventName(QStringLiteral("seekOverrideSet"))
            .addMetadata(QStringLiteral("index"), m_seekIndex)
            .addMetadata(QStringLiteral("time"), seconds)
        << sourceText();
    return true;
}

double HLStreamFile::getDuration() {
    QMutexLocker hold(&m_mutex);
    return m_playlist.totalDuration();
}

bool HLStreamFile::seek(uint64_t offset) {
    QMutexLocker hold(&m_mutex);
    if (!m_currentSegment) {
        VORLYN_LOG(Logging::Error, "AudioHLStreamFile").setEventName(QStringLiteral("nullCurrentSegment"));
        return false;
    }
    if (!m_initComplete) {
        // The library examines the stream while it is made: plain offsets inside the first buffer.
        if (static_cast<uint32_t>(offset) < m_currentSegment->size()) m_readOffset = offset;
        // An offset outside the buffer leaves the position as it was: in a buffer of 5,000 bytes,
        // 4,096 is accepted, while a following 6,000 returns false and the offset stays 4,096.
        return m_readOffset == offset;
    }
    // The offset passed by the library is not used here; the recorded segment and time decide
    // where reading continues.
    if (m_seekIndex != -1) {
        applySeekOverride();
        return true;
    }
    VORLYN_LOG(Logging::Warning, "AudioHLStreamFile").setEventName(QStringLiteral("setCurrentTimeNotCalled"))
        << sourceText();
    return false;
}

void HLStreamFile::applySeekOverride() {
    m_readIndex = m_seekIndex;
    m_lastSeekTime = m_seekTime;
    // Each recorded time serves one seek, so a second library seek without a new setCurrentTime is
    // refused.
    m_seekIndex = -1;
    m_seekTime = -1.0;
    // In another segment the offset can be found only once its buffer is there; advanceToReadIndex
    // does that during a later read.
    if (m_readIndex == m_currentSegment->sequenceIndex()) setReadOffsetForSeek();
}

void HLStreamFile::setReadOffsetForSeek() {
    if (m_lastSeekTime == -1.0) return;
    const double seconds = m_lastSeekTime;
    if (!m_currentSegment || m_currentSegment->size() == 0) {
        VORLYN_LOG(Logging::Error, "AudioHLStreamFile").setEventName(QStringLiteral("curBufferInvalid"));
        return;
    }
    // Cleared only after the buffer check, so an empty buffer keeps the seek pending, while a time
    // outside the segment drops it.
    m_lastSeekTime = -1.0;
    const PlaylistItem* current = item(m_currentSegment->sequenceIndex());
    if (!current || seconds < current->startTime() || seconds >= current->endTime()) {
        VORLYN_LOG(Logging::Error, "AudioHLStreamFile").setEventName(QStringLiteral("seekTimeNotInCurSegment"));
        return;
    }
    uint32_t frame = 0;
    // The time is relative to the segment: a seek to 23.2 s in a segment starting at 20 s looks
    // for the frame at 3.2 s. Reading then resumes at that frame's first byte, not in the middle
    // of a frame.
    if (!m_currentSegment->frameIndexForTime(seconds - current->startTime(), frame)) {
        VORLYN_LOG(Logging::Error, "AudioHLStreamFile").setEventName(QStringLiteral("bufferCurrupt"));
        return;
    }
    const std::vector<uint32_t>& frames = m_currentSegment->frameOffsets();
    if (frame < frames.size()) {
        m_readOffset = frames[frame];
    } else if (!m_preBuffActive) {
        VORLYN_LOG(Logging::Warning, "AudioHLStreamFile").setEventName(QStringLiteral("seekPastEndOfSegment"));
        // The time lies behind the last frame of a complete segment, so the segment counts as read
        // and updateReadIndex steps to the next one.
        m_readOffset = m_currentSegment->size();
        updateReadIndex();
    } else {
        VORLYN_LOG(Logging::Info, "AudioHLStreamFile").setEventName(QStringLiteral("seekPastEndOfPreBuff"));
    }
}

void HLStreamFile::stopFetching() { m_segmentCache.stopCache(); }

void HLStreamFile::networkFailure(QString url, CefURLRequest::ErrorCode cefError, HTTPStatus::Code status) {
    VORLYN_LOG(Logging::Info, "AudioHLStreamFile") << sourceText();
    if (!m_initComplete) {
        emit fileInitFailed(source(), static_cast<uint>(status));
        return;
    }
    QVariantMap details;
    details.insert(QStringLiteral("cefErrorCode"), static_cast<int>(cefError));
    details.insert(QStringLiteral("cefError"), cefErrorCodeToString(cefError));
    // HLStream::networkError looks under this key for a 403, so both places have to use the same
    // name.
    details.insert(QStringLiteral("httpStatus"), static_cast<int>(status));
    details.insert(QStringLiteral("sourceUrl"), url);
    emit error(makeErrorParams(kError_HLSNetworkError, details));
}

}  // namespace Audio
}  // namespace Vorlyn
