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

HLStreamFile::HLStreamFile(CefThreadId thread)
    : mThread(thread), mSegmentProvider(new SegmentProvider(thread)), mSegmentCache(&mPlaylist, thread) {
    mSegmentCache.setSegmentProvider(mSegmentProvider);
    // Direct: the cache emits on the renderer thread and on the library's reading thread, and
    // these receivers take no lock of the file.
    connect(&mSegmentCache, &SegmentCache::signalSegmentFailed, this, &HLStreamFile::networkFailure,
            Qt::DirectConnection);
    connect(&mSegmentCache, &SegmentCache::segmentComplete, this, &HLStreamFile::segmentComplete, Qt::DirectConnection);
    connect(&mSegmentCache, &SegmentCache::bufferComplete, this, &HLStreamFile::bufferComplete, Qt::DirectConnection);
}

HLStreamFile::~HLStreamFile() {
    mSegmentCache.disconnect(this);
    // Closes the provider: nothing it still has in flight or queued calls back into the cache.
    mSegmentProvider->cancelAll();
}

QString HLStreamFile::source() const {
    QMutexLocker hold(&mMutex);
    return mSource;
}

void HLStreamFile::setSource(const QString& source) {
    QMutexLocker hold(&mMutex);
    mSource = source;
    mSegmentCache.setSource(source);
    mSegmentProvider->setSource(source);
}

bool HLStreamFile::startInit(const QString& source) {
    VORLYN_LOG(Logging::Trace, "AudioHLStreamFile") << "sourceUrl = " << source;
    VORLYN_LOG(Logging::Info, "AudioHLStreamFile").setEventName(QStringLiteral("hlsTrackStartInit"))
        << " source > " << hashStringFnv1(source);
    if (!CefCurrentlyOn(mThread)) {
        VORLYN_LOG(Logging::Error, "AudioHLStreamFile").setEventName(QStringLiteral("mainThreadRequired"));
        return false;
    }
    if (!isHlsSource(source)) {
        VORLYN_LOG(Logging::Error, "AudioHLStreamFile").setEventName(QStringLiteral("hlsUnexpectedScheme"))
            << " scheme " << source.section(QLatin1Char(':'), 0, 0);
        return false;
    }
    setSource(source);
    mLoadTimer.start();
    loadManifest();
    return true;
}

void HLStreamFile::loadManifest() {
    mManifestProvider = new ManifestProvider(toCefString(hlsPlaylistUrl(source())), mThread);
    const QString failingUrl = source();
    const ManifestProvider::Connections connections = mManifestProvider->connect(
        boost::bind(&HLStreamFile::manifestUpdated, this, boost::placeholders::_1),
        [this, failingUrl](cef_errorcode_t error, HTTPStatus::Code status) { networkFailure(failingUrl, error, status); });
    mManifestConnections[0] = connections.first;
    mManifestConnections[1] = connections.second;
    mManifestProvider->fetch();
}

void HLStreamFile::manifestUpdated(const MediaPlaylist& playlist) {
    QMutexLocker hold(&mMutex);
    VORLYN_LOG(Logging::Info, "AudioHLStreamFile")
            .setEventName(QStringLiteral("bitrateManifestReceived"))
            .addMetadata(QStringLiteral("elapsed"), mLoadTimer.elapsed())
        << sourceText();
    mPlaylist = playlist;
    if (!mInitComplete) getPreBuff();
}

void HLStreamFile::getPreBuff() {
    QMutexLocker hold(&mMutex);
    if (mPlaylist.items().empty()) {
        VORLYN_LOG(Logging::Error, "AudioHLStreamFile").setEventName(QStringLiteral("playlistEmpty")) << sourceText();
        networkFailure(mSource, ERR_INVALID_RESPONSE, HTTPStatus::NONE);
        return;
    }
    using namespace boost::placeholders;
    const PlaylistItem& first = mPlaylist.items().front();
    mSegmentProvider->requestPreBuff(toCefString(first.url()), first.byteRange(), 0,
                                     boost::bind(&HLStreamFile::preBuffReady, this, _1, _2),
                                     boost::bind(&HLStreamFile::requestSuccessful, this, _1, _2, _3),
                                     boost::bind(&HLStreamFile::requestFailure, this, _1, _2, _3));
}

void HLStreamFile::preBuffReady(const CefString& /*url*/, std::shared_ptr<SegmentBuffer> buffer) {
    mCurrentSegment = buffer;
    mPreBuffActive = true;
    mReadIndex = buffer->sequenceIndex();
    VORLYN_LOG(Logging::Info, "AudioHLStreamFile")
            .setEventName(QStringLiteral("preBuffReady"))
            .addMetadata(QStringLiteral("elapsed"), mLoadTimer.elapsed())
        << sourceText();
    mStallState = 0;
    emit fileReady(source());
}

void HLStreamFile::requestSuccessful(const CefString& url, std::shared_ptr<SegmentBuffer> buffer,
                                     const UrlRequestStats& stats) {
    if (!buffer) return;
    QMutexLocker hold(&mMutex);
    if (!mCurrentSegment || mCurrentSegment->size() == 0) {
        VORLYN_LOG(Logging::Warning, "AudioHLStreamFile").setEventName(QStringLiteral("gotFirstSegmentBeforePrebuff"));
        preBuffReady(url, buffer);
        mPreBuffActive = false;
        mSegmentCache.startCache(mCurrentSegment->sequenceIndex() + 1);
        return;
    }
    if (!mPreBuffActive) {
        VORLYN_LOG(Logging::Error, "AudioHLStreamFile")
                .setEventName(QStringLiteral("unexpectedRequestCompleted"))
                .addMetadata(QStringLiteral("index"), buffer->sequenceIndex())
            << sourceText();
        return;
    }
    const int32_t index = buffer->sequenceIndex();
    if (index == mCurrentSegment->sequenceIndex() && index == mReadIndex) {
        emit segmentComplete(stats);
        VORLYN_LOG(Logging::Info, "AudioHLStreamFile")
                .setEventName(QStringLiteral("firstSegmentReady"))
                .addMetadata(QStringLiteral("elapsed"), mLoadTimer.elapsed())
            << sourceText();
        // The same bytes, longer: reading goes on at the same offset.
        mCurrentSegment = buffer;
        mSegmentCache.startCache(index + 1);
    } else {
        VORLYN_LOG(Logging::Error, "AudioHLStreamFile")
                .setEventName(QStringLiteral("wrongSegmentInPrebuff"))
                .addMetadata(QStringLiteral("mReadIndex"), mReadIndex)
                .addMetadata(QStringLiteral("index"), index)
            << sourceText();
    }
    mPreBuffActive = false;
}

void HLStreamFile::requestFailure(const CefString& url, cef_errorcode_t error, HTTPStatus::Code status) {
    VORLYN_LOG(Logging::Error, "AudioHLStreamFile")
            .setEventName(QStringLiteral("firstSegmentFailed"))
            .addMetadata(QStringLiteral("errorCode"), static_cast<int>(error))
            .addMetadata(QStringLiteral("errorString"), cefErrorCodeToString(error))
            .addMetadata(QStringLiteral("httpStatus"), static_cast<int>(status))
        << sourceText();
    networkFailure(toQString(url), error, status);
}

void HLStreamFile::completeInit() {
    QMutexLocker hold(&mMutex);
    mInitComplete = true;
    VORLYN_LOG(Logging::Info, "AudioHLStreamFile")
            .setEventName(QStringLiteral("hlsInitComplete"))
            .addMetadata(QStringLiteral("elapsed"), mLoadTimer.elapsed())
        << sourceText();
}

const PlaylistItem* HLStreamFile::item(int index) const {
    if (index < 0 || index >= static_cast<int>(mPlaylist.items().size())) return nullptr;
    return &mPlaylist.items()[index];
}

bool HLStreamFile::atEnd() const {
    return !mCurrentSegment || mReadIndex >= static_cast<int>(mPlaylist.items().size());
}

bool HLStreamFile::needsNextSegment() const {
    return mInitComplete && !mPreBuffActive && !atEnd() && mCurrentSegment->sequenceIndex() != mReadIndex;
}

bool HLStreamFile::advanceToReadIndex() {
    std::shared_ptr<SegmentBuffer> next = mSegmentCache.getSegment(mReadIndex);
    if (!next) return false;
    mCurrentSegment = next;
    mReadOffset = 0;
    setReadOffsetForSeek();
    return true;
}

int32_t HLStreamFile::readFromCurrent(uint8_t* destination, uint32_t length) {
    if (!mCurrentSegment || mCurrentSegment->sequenceIndex() != mReadIndex || mReadOffset >= mCurrentSegment->size())
        return 0;
    const uint32_t count =
        mCurrentSegment->read(destination, length, static_cast<uint32_t>(mReadOffset));
    mReadOffset += count;
    updateReadIndex();
    return static_cast<int32_t>(count);
}

void HLStreamFile::updateReadIndex() {
    // The early copy's end is not the segment's: the rest comes with the complete segment.
    if (!mInitComplete || mPreBuffActive) return;
    if (mReadOffset != mCurrentSegment->size()) return;
    if (atEnd()) {
        VORLYN_LOG(Logging::Info, "AudioHLStreamFile").setEventName(QStringLiteral("hitEndOfLastSegment"));
        return;
    }
    VORLYN_LOG(Logging::Info, "AudioHLStreamFile")
            .setEventName(QStringLiteral("hitEndOfSegment"))
            .addMetadata(QStringLiteral("index"), mReadIndex)
        << sourceText();
    mReadIndex = mCurrentSegment->sequenceIndex() + 1;
    mReadOffset = 0;
}

int32_t HLStreamFile::read(void* buffer, uint32_t length) {
    QMutexLocker hold(&mMutex);
    if (atEnd()) {
        VORLYN_LOG(Logging::Info, "AudioHLStreamFile").setEventName(QStringLiteral("readAtEndOfFile"));
        return -1;
    }
    auto* destination = static_cast<uint8_t*>(buffer);
    int32_t count = readFromCurrent(destination, length);
    if (needsNextSegment()) {
        if (advanceToReadIndex()) {
            VORLYN_LOG(Logging::Info, "AudioHLStreamFile")
                    .setEventName(QStringLiteral("newSegment"))
                    .addMetadata(QStringLiteral("index"), mCurrentSegment->sequenceIndex())
                << sourceText();
            count += readFromCurrent(destination + count, length - static_cast<uint32_t>(count));
            if (mStallState == 1) emit stalled(true);
            mStallState = 0;
        } else if (mSegmentCache.isLost(mReadIndex)) {
            // Its failure has been reported: the stream ends here, as a download that broke off does.
            VORLYN_LOG(Logging::Info, "AudioHLStreamFile")
                    .setEventName(QStringLiteral("readAtLostSegment"))
                    .addMetadata(QStringLiteral("index"), mReadIndex)
                << sourceText();
            return count > 0 ? count : -1;
        } else {
            if (mStallState == 0) emit stalled(false);
            mStallState = 1;
        }
    }
    return count;
}

double HLStreamFile::getCurrentTime() {
    QMutexLocker hold(&mMutex);
    const PlaylistItem* current = item(mReadIndex);
    if (current && mCurrentSegment && mCurrentSegment->sequenceIndex() == mReadIndex && mCurrentSegment->size() > 0) {
        const double segmentSeconds = mPreBuffActive ? kPreBuffSeconds : current->duration();
        return current->startTime() + static_cast<double>(mReadOffset) * segmentSeconds / mCurrentSegment->size();
    }
    if (mLastSeekTime != -1.0) return mLastSeekTime;
    if (atEnd()) return mPlaylist.items().empty() ? 0.0 : mPlaylist.items().back().endTime();
    if (current && mReadOffset == 0) return current->startTime();
    return 0.0;
}

bool HLStreamFile::setCurrentTime(double seconds) {
    QMutexLocker hold(&mMutex);
    if (seconds == getCurrentTime()) {
        VORLYN_LOG(Logging::Info, "AudioHLStreamFile").setEventName(QStringLiteral("upToDate")) << sourceText();
        return false;
    }
    const auto found = mPlaylist.findItem(seconds);
    if (found == mPlaylist.items().end()) {
        VORLYN_LOG(Logging::Warning, "AudioHLStreamFile")
                .setEventName(QStringLiteral("timePastEnd"))
                .addMetadata(QStringLiteral("duration"),
                             mPlaylist.items().empty() ? 0.0 : mPlaylist.items().back().endTime())
                .addMetadata(QStringLiteral("time"), seconds)
            << sourceText();
        // The library's seek fails on it and the caller hears of a seek that could not be made.
        return true;
    }
    mSeekTime = seconds;
    mSeekIndex = static_cast<int32_t>(found - mPlaylist.items().begin());
    VORLYN_LOG(Logging::Info, "AudioHLStreamFile")
            .setEventName(QStringLiteral("seekOverrideSet"))
            .addMetadata(QStringLiteral("index"), mSeekIndex)
            .addMetadata(QStringLiteral("time"), seconds)
        << sourceText();
    return true;
}

double HLStreamFile::getDuration() {
    QMutexLocker hold(&mMutex);
    return mPlaylist.totalDuration();
}

bool HLStreamFile::seek(uint64_t offset) {
    QMutexLocker hold(&mMutex);
    if (!mCurrentSegment) {
        VORLYN_LOG(Logging::Error, "AudioHLStreamFile").setEventName(QStringLiteral("nullCurrentSegment"));
        return false;
    }
    if (!mInitComplete) {
        // The library examines the stream while it is made: plain offsets inside the first buffer.
        if (static_cast<uint32_t>(offset) < mCurrentSegment->size()) mReadOffset = offset;
        return mReadOffset == offset;
    }
    if (mSeekIndex != -1) {
        applySeekOverride();
        return true;
    }
    VORLYN_LOG(Logging::Warning, "AudioHLStreamFile").setEventName(QStringLiteral("setCurrentTimeNotCalled"))
        << sourceText();
    return false;
}

void HLStreamFile::applySeekOverride() {
    mReadIndex = mSeekIndex;
    mLastSeekTime = mSeekTime;
    mSeekIndex = -1;
    mSeekTime = -1.0;
    if (mReadIndex == mCurrentSegment->sequenceIndex()) setReadOffsetForSeek();
}

void HLStreamFile::setReadOffsetForSeek() {
    if (mLastSeekTime == -1.0) return;
    const double seconds = mLastSeekTime;
    if (!mCurrentSegment || mCurrentSegment->size() == 0) {
        VORLYN_LOG(Logging::Error, "AudioHLStreamFile").setEventName(QStringLiteral("curBufferInvalid"));
        return;
    }
    mLastSeekTime = -1.0;
    const PlaylistItem* current = item(mCurrentSegment->sequenceIndex());
    if (!current || seconds < current->startTime() || seconds >= current->endTime()) {
        VORLYN_LOG(Logging::Error, "AudioHLStreamFile").setEventName(QStringLiteral("seekTimeNotInCurSegment"));
        return;
    }
    uint32_t frame = 0;
    if (!mCurrentSegment->frameIndexForTime(seconds - current->startTime(), frame)) {
        VORLYN_LOG(Logging::Error, "AudioHLStreamFile").setEventName(QStringLiteral("bufferCurrupt"));
        return;
    }
    const std::vector<uint32_t>& frames = mCurrentSegment->frameOffsets();
    if (frame < frames.size()) {
        mReadOffset = frames[frame];
    } else if (!mPreBuffActive) {
        VORLYN_LOG(Logging::Warning, "AudioHLStreamFile").setEventName(QStringLiteral("seekPastEndOfSegment"));
        mReadOffset = mCurrentSegment->size();
        updateReadIndex();
    } else {
        VORLYN_LOG(Logging::Info, "AudioHLStreamFile").setEventName(QStringLiteral("seekPastEndOfPreBuff"));
    }
}

void HLStreamFile::stopFetching() { mSegmentCache.stopCache(); }

void HLStreamFile::networkFailure(QString url, CefURLRequest::ErrorCode cefError, HTTPStatus::Code status) {
    VORLYN_LOG(Logging::Info, "AudioHLStreamFile") << sourceText();
    if (!mInitComplete) {
        emit fileInitFailed(source(), static_cast<uint>(status));
        return;
    }
    QVariantMap details;
    details.insert(QStringLiteral("cefErrorCode"), static_cast<int>(cefError));
    details.insert(QStringLiteral("cefError"), cefErrorCodeToString(cefError));
    details.insert(QStringLiteral("httpStatus"), static_cast<int>(status));
    details.insert(QStringLiteral("sourceUrl"), url);
    emit error(makeErrorParams(kError_HLSNetworkError, details));
}

}  // namespace Audio
}  // namespace Vorlyn
