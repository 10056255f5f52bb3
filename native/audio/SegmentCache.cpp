#include "audio/SegmentCache.h"

#include "Util/src/FileSystemUtility.h"
#include "Util/src/LogStream.h"
#include "Util/src/NetErrorNames.h"
#include "ipc/TextConversion.h"

namespace Vorlyn {
namespace Audio {

SegmentCache::SegmentCache(MediaPlaylist* playlist) : mPlaylist(playlist) {}

QString SegmentCache::sourceHash() const { return hashStringFnv1(mSource); }

void SegmentCache::startCache(int index) {
    Hold hold(mLock);
    VORLYN_LOG(Logging::Info, "AudioSegmentCache");
    mSlots.resize(mPlaylist->items().size());
    // A stream whose only segments came before `index` is complete already.
    if (index >= static_cast<int>(mSlots.size())) emitBufferCompleteOnce();
    getSegment(index);
}

std::shared_ptr<SegmentBuffer> SegmentCache::getSegment(int index) {
    Hold hold(mLock);
    const int count = static_cast<int>(mSlots.size());
    if (index >= 0 && index < count) {
        int missing = index;
        while (missing < count && mSlots[missing]) ++missing;
        if (missing == count)
            emitBufferCompleteOnce();
        else if (missing != mNextIndex)
            fetchSegment(missing);
    }
    if (index >= 0 && index < count && mSlots[index]) {
        VORLYN_LOG(Logging::Info, "AudioSegmentCache")
                .setEventName(QStringLiteral("returningSegment"))
                .addMetadata(QStringLiteral("index"), index)
            << " source > " << mSource;
        return mSlots[index];
    }
    VORLYN_LOG(Logging::Info, "AudioSegmentCache")
            .setEventName(QStringLiteral("segmentNotLoaded"))
            .addMetadata(QStringLiteral("index"), index)
        << " source > " << mSource;
    return nullptr;
}

void SegmentCache::stopCache() {
    Hold hold(mLock);
    mNextIndex = -1;
}

void SegmentCache::emitBufferCompleteOnce() {
    if (mBufferCompleteEmitted) return;
    mBufferCompleteEmitted = true;
    emit bufferComplete();
}

void SegmentCache::warnIndexOutOfRange(int index) const {
    VORLYN_LOG(Logging::Warning, "AudioSegmentCache")
            .setEventName(QStringLiteral("indexOutOfRange"))
            .addMetadata(QStringLiteral("listSize"), static_cast<qulonglong>(mPlaylist->items().size()))
            .addMetadata(QStringLiteral("index"), index)
        << " source > " << mSource;
}

void SegmentCache::fetchSegment(int index) {
    VORLYN_LOG(Logging::Trace, "AudioSegmentCache") << "playlistItemIndex = " << index;
    Hold hold(mLock);
    if (!mProvider) return;
    if (index < 0 || index >= static_cast<int>(mSlots.size())) {
        warnIndexOutOfRange(index);
        return;
    }
    if (mSlots[index]) {
        VORLYN_LOG(Logging::Warning, "AudioSegmentCache")
                .setEventName(QStringLiteral("alreadyHaveSegment"))
                .addMetadata(QStringLiteral("index"), index)
            << " source > " << mSource;
        return;
    }
    makeSegmentRequest(index);
}

void SegmentCache::makeSegmentRequest(int index) {
    VORLYN_LOG(Logging::Info, "AudioSegmentCache")
            .setEventName(QStringLiteral("loadPending"))
            .addMetadata(QStringLiteral("index"), index)
        << " source > " << mSource;
    Hold hold(mLock);
    // A refreshed playlist may have become shorter than the slots sized from the first one.
    if (index >= static_cast<int>(mPlaylist->items().size())) {
        warnIndexOutOfRange(index);
        return;
    }
    const PlaylistItem& item = mPlaylist->items()[index];
    mNextIndex = index;
    mProvider->requestSegment(toCefString(item.url()), static_cast<unsigned>(index),
                              [this](const CefString& url, std::shared_ptr<SegmentBuffer> buffer,
                                     const UrlRequestStats& stats) { requestSuccessful(url, std::move(buffer), stats); },
                              [this](const CefString& url, cef_errorcode_t error, HTTPStatus::Code status) {
                                  requestFailure(url, error, status);
                              });
}

void SegmentCache::requestSuccessful(const CefString& url, std::shared_ptr<SegmentBuffer> buffer,
                                     const UrlRequestStats& stats) {
    if (!buffer) return;
    VORLYN_LOG(Logging::Trace, "AudioSegmentCache");
    Hold hold(mLock);
    const int index = buffer->sequenceIndex();
    VORLYN_LOG(Logging::Trace, "AudioSegmentCache")
        << "result->sequenceIndex () = " << index << " mNextIndex() = " << mNextIndex;
    const int count = static_cast<int>(mSlots.size());
    if (index >= 0 && index < count) {
        emit segmentComplete(stats);
        mSlots[index] = buffer;
        if (index == mNextIndex && index + 1 != count) fetchSegment(index + 1);
        VORLYN_LOG(Logging::Info, "AudioSegmentCache")
                .setEventName(QStringLiteral("addingToQueue"))
                .addMetadata(QStringLiteral("index"), index)
            << " source > " << sourceHash();
        return;
    }
    VORLYN_LOG(Logging::Error, "AudioSegmentCache")
            .setEventName(QStringLiteral("indexOutOfRange"))
            .addMetadata(QStringLiteral("listSize"), static_cast<qulonglong>(mPlaylist->items().size()))
            .addMetadata(QStringLiteral("index"), index)
        << " source > " << sourceHash();
    emit signalSegmentFailed(toQString(url), static_cast<cef_errorcode_t>(-9), HTTPStatus::NONE);
}

void SegmentCache::requestFailure(const CefString& url, cef_errorcode_t error, HTTPStatus::Code status) {
    VORLYN_LOG(Logging::Error, "AudioSegmentCache")
            .setEventName(QStringLiteral("segmentRequestFailure"))
            .addMetadata(QStringLiteral("url"), toQString(url))
            .addMetadata(QStringLiteral("httpStatus"), static_cast<int>(status))
            .addMetadata(QStringLiteral("errorString"), cefErrorCodeToString(error))
            .addMetadata(QStringLiteral("errorCode"), static_cast<int>(error))
        << " source > " << sourceHash();
    stopCache();
    emit signalSegmentFailed(toQString(url), error, status);
}

}  // namespace Audio
}  // namespace Vorlyn
