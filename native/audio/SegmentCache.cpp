#include "audio/SegmentCache.h"

#include <algorithm>
#include <mutex>

#include "Util/src/FileSystemUtility.h"
#include "Util/src/LogStream.h"
#include "Util/src/NetErrorNames.h"
#include "ipc/TextConversion.h"
#include "platform/cef/cef_task.h"

namespace Vorlyn {
namespace Audio {

// The wait for one retry. The cache detaches the tasks still waiting when it goes, so one that
// comes due afterwards does nothing.
class SegmentCache::RetryTask : public CefTask {
public:
    RetryTask(SegmentCache* cache, int index) : mCache(cache), mIndex(index) {}

    void Execute() override {
        std::lock_guard<std::mutex> hold(mMutex);
        if (mCache) mCache->retrySegment(this, mIndex);
    }
    void detach() {
        std::lock_guard<std::mutex> hold(mMutex);
        mCache = nullptr;
    }

private:
    std::mutex mMutex;
    SegmentCache* mCache;
    const int mIndex;

    IMPLEMENT_REFCOUNTING(RetryTask);
};

SegmentCache::SegmentCache(MediaPlaylist* playlist, CefThreadId thread, RandomSource random)
    : mPlaylist(playlist), mThread(thread), mRandom(random ? random : &ExponentialRetryPolicy::programRandom) {}

SegmentCache::~SegmentCache() {
    std::vector<CefRefPtr<RetryTask>> waiting;
    {
        Hold hold(mLock);
        waiting.swap(mRetries);
    }
    for (const CefRefPtr<RetryTask>& task : waiting) task->detach();
}

QString SegmentCache::sourceHash() const { return hashStringFnv1(mSource); }

void SegmentCache::startCache(int index) {
    Hold hold(mLock);
    VORLYN_LOG(Logging::Info, "AudioSegmentCache");
    mSlots.resize(mPlaylist->items().size());
    mFailures.resize(mSlots.size());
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
        else if (missing != mNextIndex && !isLost(missing))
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

bool SegmentCache::isLost(int index) {
    Hold hold(mLock);
    return index >= 0 && index < static_cast<int>(mFailures.size()) && mFailures[index] > kSegmentRetries;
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
    mProvider->requestSegment(toCefString(item.url()), item.byteRange(), static_cast<unsigned>(index),
                              [this](const CefString& url, std::shared_ptr<SegmentBuffer> buffer,
                                     const UrlRequestStats& stats) { requestSuccessful(url, std::move(buffer), stats); },
                              [this, index](const CefString& url, cef_errorcode_t error, HTTPStatus::Code status) {
                                  requestFailure(index, url, error, status);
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

void SegmentCache::requestFailure(int index, const CefString& url, cef_errorcode_t error, HTTPStatus::Code status) {
    VORLYN_LOG(Logging::Error, "AudioSegmentCache")
            .setEventName(QStringLiteral("segmentRequestFailure"))
            .addMetadata(QStringLiteral("url"), toQString(url))
            .addMetadata(QStringLiteral("httpStatus"), static_cast<int>(status))
            .addMetadata(QStringLiteral("errorString"), cefErrorCodeToString(error))
            .addMetadata(QStringLiteral("errorCode"), static_cast<int>(error))
        << " source > " << sourceHash();
    if (!countFailure(index)) return;
    emit signalSegmentFailed(toQString(url), error, status);
}

bool SegmentCache::countFailure(int index) {
    Hold hold(mLock);
    if (index < 0 || index >= static_cast<int>(mFailures.size())) return false;
    const int failures = ++mFailures[index];
    if (failures <= kSegmentRetries) {
        // A request the chain moved away from (after a seek, or a stop) is only counted: it is
        // asked for again when the reader comes back to it.
        if (index != mNextIndex) return false;
        // The chain waits for this segment; the reader's calls meanwhile ask for nothing.
        const uint32_t delayMs = ExponentialRetryPolicy::delayFor(static_cast<unsigned>(failures), mRandom());
        CefRefPtr<RetryTask> task = new RetryTask(this, index);
        if (CefPostDelayedTask(mThread, task.get(), delayMs)) {
            mRetries.push_back(task);
            // Said once the wait is on the thread's clock, so a reader of the log that moves the
            // clock by the delay finds the retry due.
            VORLYN_LOG(Logging::Info, "AudioSegmentCache")
                    .setEventName(QStringLiteral("segmentRetryScheduled"))
                    .addMetadata(QStringLiteral("index"), index)
                    .addMetadata(QStringLiteral("retry"), failures)
                    .addMetadata(QStringLiteral("delayMs"), delayMs)
                << " source > " << sourceHash();
            return false;
        }
    }
    // Spent, or no thread left to wait on.
    mFailures[index] = kSegmentRetries + 1;
    VORLYN_LOG(Logging::Error, "AudioSegmentCache")
            .setEventName(QStringLiteral("segmentLost"))
            .addMetadata(QStringLiteral("index"), index)
        << " source > " << sourceHash();
    if (index == mNextIndex) mNextIndex = -1;
    return true;
}

void SegmentCache::retrySegment(RetryTask* task, int index) {
    Hold hold(mLock);
    mRetries.erase(std::remove(mRetries.begin(), mRetries.end(), CefRefPtr<RetryTask>(task)), mRetries.end());
    // A seek moved the chain, or the stream stopped fetching: nothing is asked for now, and the
    // next read of the segment asks for it again.
    if (mNextIndex != index) return;
    fetchSegment(index);
}

}  // namespace Audio
}  // namespace Vorlyn
