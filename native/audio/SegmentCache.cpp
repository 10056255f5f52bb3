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
    RetryTask(SegmentCache* cache, int index) : m_cache(cache), m_index(index) {}

    void Execute() override {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_cache) m_cache->retrySegment(this, m_index);
    }
    void detach() {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_cache = nullptr;
    }

private:
    std::mutex m_mutex;
    SegmentCache* m_cache;
    const int m_index;

    IMPLEMENT_REFCOUNTING(RetryTask);
};

SegmentCache::SegmentCache(MediaPlaylist* playlist, CefThreadId thread, RandomSource random)
    : m_playlist(playlist), m_thread(thread), m_random(random ? random : &ExponentialRetryPolicy::programRandom) {}

SegmentCache::~SegmentCache() {
    std::vector<CefRefPtr<RetryTask>> waiting;
    {
        Hold hold(m_lock);
        waiting.swap(m_retries);
    }
    for (const CefRefPtr<RetryTask>& task : waiting) task->detach();
}

QString SegmentCache::sourceHash() const { return hashStringFnv1(m_source); }

void SegmentCache::startCache(int index) {
    Hold hold(m_lock);
    VORLYN_LOG(Logging::Info, "AudioSegmentCache");
    m_slots.resize(m_playlist->items().size());
    m_failures.resize(m_slots.size());
    // A stream whose only segments came before `index` is complete already.
    if (index >= static_cast<int>(m_slots.size())) emitBufferCompleteOnce();
    getSegment(index);
}

std::shared_ptr<SegmentBuffer> SegmentCache::getSegment(int index) {
    Hold hold(m_lock);
    const int count = static_cast<int>(m_slots.size());
    if (index >= 0 && index < count) {
        int missing = index;
        while (missing < count && m_slots[missing]) ++missing;
        if (missing == count)
            emitBufferCompleteOnce();
        else if (missing != m_nextIndex && !isLost(missing))
            fetchSegment(missing);
    }
    if (index >= 0 && index < count && m_slots[index]) {
        VORLYN_LOG(Logging::Info, "AudioSegmentCache")
                .setEventName(QStringLiteral("returningSegment"))
                .addMetadata(QStringLiteral("index"), index)
            << " source > " << m_source;
        return m_slots[index];
    }
    VORLYN_LOG(Logging::Info, "AudioSegmentCache")
            .setEventName(QStringLiteral("segmentNotLoaded"))
            .addMetadata(QStringLiteral("index"), index)
        << " source > " << m_source;
    return nullptr;
}

bool SegmentCache::isLost(int index) {
    Hold hold(m_lock);
    return index >= 0 && index < static_cast<int>(m_failures.size()) && m_failures[index] > kSegmentRetries;
}

void SegmentCache::stopCache() {
    Hold hold(m_lock);
    m_nextIndex = -1;
}

void SegmentCache::emitBufferCompleteOnce() {
    if (m_bufferCompleteEmitted) return;
    m_bufferCompleteEmitted = true;
    emit bufferComplete();
}

void SegmentCache::warnIndexOutOfRange(int index) const {
    VORLYN_LOG(Logging::Warning, "AudioSegmentCache")
            .setEventName(QStringLiteral("indexOutOfRange"))
            .addMetadata(QStringLiteral("listSize"), static_cast<qulonglong>(m_playlist->items().size()))
            .addMetadata(QStringLiteral("index"), index)
        << " source > " << m_source;
}

void SegmentCache::fetchSegment(int index) {
    VORLYN_LOG(Logging::Trace, "AudioSegmentCache") << "playlistItemIndex = " << index;
    Hold hold(m_lock);
    if (!m_provider) return;
    if (index < 0 || index >= static_cast<int>(m_slots.size())) {
        warnIndexOutOfRange(index);
        return;
    }
    if (m_slots[index]) {
        VORLYN_LOG(Logging::Warning, "AudioSegmentCache")
                .setEventName(QStringLiteral("alreadyHaveSegment"))
                .addMetadata(QStringLiteral("index"), index)
            << " source > " << m_source;
        return;
    }
    makeSegmentRequest(index);
}

void SegmentCache::makeSegmentRequest(int index) {
    VORLYN_LOG(Logging::Info, "AudioSegmentCache")
            .setEventName(QStringLiteral("loadPending"))
            .addMetadata(QStringLiteral("index"), index)
        << " source > " << m_source;
    Hold hold(m_lock);
    // A refreshed playlist may have become shorter than the slots sized from the first one.
    if (index >= static_cast<int>(m_playlist->items().size())) {
        warnIndexOutOfRange(index);
        return;
    }
    const PlaylistItem& item = m_playlist->items()[index];
    m_nextIndex = index;
    m_provider->requestSegment(toCefString(item.url()), item.byteRange(), static_cast<unsigned>(index),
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
    Hold hold(m_lock);
    const int index = buffer->sequenceIndex();
    VORLYN_LOG(Logging::Trace, "AudioSegmentCache")
        << "result->sequenceIndex () = " << index << " mNextIndex() = " << m_nextIndex;
    const int count = static_cast<int>(m_slots.size());
    if (index >= 0 && index < count) {
        emit segmentComplete(stats);
        m_slots[index] = buffer;
        if (index == m_nextIndex && index + 1 != count) fetchSegment(index + 1);
        VORLYN_LOG(Logging::Info, "AudioSegmentCache")
                .setEventName(QStringLiteral("addingToQueue"))
                .addMetadata(QStringLiteral("index"), index)
            << " source > " << sourceHash();
        return;
    }
    VORLYN_LOG(Logging::Error, "AudioSegmentCache")
            .setEventName(QStringLiteral("indexOutOfRange"))
            .addMetadata(QStringLiteral("listSize"), static_cast<qulonglong>(m_playlist->items().size()))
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
    markLost(index);
}

bool SegmentCache::countFailure(int index) {
    Hold hold(m_lock);
    if (index < 0 || index >= static_cast<int>(m_failures.size())) return false;
    const int failures = ++m_failures[index];
    if (failures <= kSegmentRetries) {
        // A request the chain moved away from (after a seek, or a stop) is only counted: it is
        // asked for again when the reader comes back to it.
        if (index != m_nextIndex) return false;
        // The chain waits for this segment; the reader's calls meanwhile ask for nothing.
        const uint32_t delayMs = ExponentialRetryPolicy::delayFor(static_cast<unsigned>(failures), m_random());
        CefRefPtr<RetryTask> task = new RetryTask(this, index);
        if (CefPostDelayedTask(m_thread, task.get(), delayMs)) {
            m_retries.push_back(task);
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
    // Spent, or no thread left to wait on: held at the limit, not yet lost to the reader. Nothing
    // counts again meanwhile: the failures of a slot all come on this thread, and its request failed.
    m_failures[index] = kSegmentRetries;
    return true;
}

void SegmentCache::markLost(int index) {
    Hold hold(m_lock);
    if (index < 0 || index >= static_cast<int>(m_failures.size())) return;
    m_failures[index] = kSegmentRetries + 1;
    VORLYN_LOG(Logging::Error, "AudioSegmentCache")
            .setEventName(QStringLiteral("segmentLost"))
            .addMetadata(QStringLiteral("index"), index)
        << " source > " << sourceHash();
    if (index == m_nextIndex) m_nextIndex = -1;
}

void SegmentCache::retrySegment(RetryTask* task, int index) {
    Hold hold(m_lock);
    m_retries.erase(std::remove(m_retries.begin(), m_retries.end(), CefRefPtr<RetryTask>(task)), m_retries.end());
    // A seek moved the chain, or the stream stopped fetching: nothing is asked for now, and the
    // next read of the segment asks for it again.
    if (m_nextIndex != index) return;
    fetchSegment(index);
}

}  // namespace Audio
}  // namespace Vorlyn
