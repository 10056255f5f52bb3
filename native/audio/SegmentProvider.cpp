/*
 * Runs segment downloads through a table keyed by URL and byte range. createNewRequest moves to
 * the owning thread, inserts an entry, builds its buffer and client, connects the outcome slots
 * and starts the engine request. A failure comes back through handleRequestFailure, which restarts
 * the same entry with a higher attempt count or erases it and tells the caller; a success reaches
 * the caller from its own slot, and then the entry goes. The table has no lock, so it is touched
 * on m_thread alone, while m_closed may be set from elsewhere.
 */
#include "audio/SegmentProvider.h"

#include <string>
#include <vector>

#include "Util/src/FileSystemUtility.h"
#include "Util/src/LogStream.h"
#include "ipc/TextConversion.h"
#include "audio/MPEG2TSFilter.h"
#include "net/URLRequestUtil.h"
#include "platform/cef/cef_runnable.h"

namespace Vorlyn {
namespace Audio {

namespace {

// Counts retries, not attempts: the first failure arrives with attempts 0 and the next with 1, and
// both may be retried; the third arrives with 2 and is final.
constexpr int kMaxRetries = 2;

// The empty body is enough: the posted task holds its own references to both arguments, and
// letting them go once it has run is the whole effect.
void releaseLater(CefRefPtr<CefRequest> /*request*/, CefRefPtr<CefURLRequest> /*urlRequest*/) {}

}  // namespace

SegmentProvider::SegmentProvider(CefThreadId thread, UrlRequestStats::Clock clock)
    : m_thread(thread), m_clock(std::move(clock)) {}

SegmentProvider::~SegmentProvider() = default;

void SegmentProvider::requestSegment(const CefString& url, ByteRange range, unsigned index,
                                     const SuccessCallback& onSuccess, const FailureCallback& onFailure) {
    createNewRequest(url, range, index, onSuccess, onFailure, std::make_shared<SegmentBufferBuilder>());
}

void SegmentProvider::requestPreBuff(const CefString& url, ByteRange range, unsigned index,
                                     const PreBuffCallback& onPreBuff, const SuccessCallback& onSuccess,
                                     const FailureCallback& onFailure) {
    PreBuffCallback ready = onPreBuff;
    auto builder = std::make_shared<PreBuffSegmentBuilder>(
        [ready, url](std::shared_ptr<SegmentBuffer> copy) { ready(url, std::move(copy)); });
    createNewRequest(url, range, index, onSuccess, onFailure, builder);
}

void SegmentProvider::createNewRequest(const CefString& url, ByteRange range, unsigned index,
                                       const SuccessCallback& onSuccess, const FailureCallback& onFailure,
                                       std::shared_ptr<SegmentBufferBuilder> builder) {
    // A provider closed by its file's teardown must not call back into what the file owned.
    if (m_closed) return;
    // The posted call runs this method again from the top, so a cancelAll that comes in between
    // still stops the request before it enters the table.
    if (!CefCurrentlyOn(m_thread)) {
        CefPostTask(m_thread, NewCefRunnableMethod(this, &SegmentProvider::createNewRequest, url, range, index,
                                                  onSuccess, onFailure, builder));
        return;
    }
    const Key key(url, range);
    // emplace leaves a pending entry untouched when the key is taken. A std::map keeps references
    // valid while other entries come and go, so `entry` below holds until its own entry is erased.
    const auto inserted = m_requests.emplace(key, RequestEntry());
    if (!inserted.second) {
        VORLYN_LOG(Logging::Trace, "AudioSegmentProvider") << "already have pending request for url: " << toQString(url);
        return;
    }
    RequestEntry& entry = inserted.first->second;
    entry.onFailure = onFailure;
    entry.builder = std::move(builder);
    VORLYN_LOG(Logging::Trace, "AudioSegmentProvider") << "making request for url: " << toQString(url);
    VORLYN_LOG(Logging::Info, "AudioSegmentProvider")
            .setEventName(QStringLiteral("makingRequest"))
            .addMetadata(QStringLiteral("index"), index)
        << " source > " << hashStringFnv1(m_source);
    makeRequest(key, entry, index);

    // The caller hears first, while the entry still stands, so asking again for the segment is dropped.
    const std::shared_ptr<SegmentBuffer> buffer = entry.buffer;
    const SuccessCallback success = onSuccess;
    // The slots hold a reference to the provider, and the provider's table holds the client with
    // its slots, so a pending request keeps the provider alive. Disconnecting the client or
    // letting it go breaks this cycle.
    const CefRefPtr<SegmentProvider> self(this);
    entry.client->connectCompleted([success, url, buffer](const UrlRequestStats& stats) { success(url, buffer, stats); });
    entry.client->connectCompleted(
        [self, key, buffer](const UrlRequestStats& stats) { onRequestSucceeded(self, key, buffer, stats); });
    entry.client->connectFailed([self, key](cef_errorcode_t error, HTTPStatus::Code status) {
        onRequestFailed(self, key, 0, error, status);
    });
    // Must stay last: the slots have to be in place before the engine can report, and a request
    // that cannot be created erases the entry at once, which leaves `entry` dangling.
    startRequest(key, entry);
}

void SegmentProvider::makeRequest(const Key& key, RequestEntry& entry, unsigned index) {
    entry.buffer = std::make_shared<SegmentBuffer>(static_cast<int32_t>(index), 0);
    entry.builder->setSegmentBuffer(entry.buffer);
    entry.client = new SegmentRequestClient(std::make_shared<MPEG2TSFilter>(entry.builder), m_clock, key.second);
}

void SegmentProvider::startRequest(const Key& key, RequestEntry& entry) {
    entry.request = createCefRequest(key.first, UR_FLAG_SKIP_CACHE, CefString("GET"));
    const ByteRange& range = key.second;
    if (!range.whole()) {
        CefRequest::HeaderMap headers;
        // HTTP byte ranges include their last byte, so offset 1000 with last() 1499 asks for
        // "bytes=1000-1499", which is 500 bytes.
        headers.emplace("Range", "bytes=" + std::to_string(range.offset) + "-" + std::to_string(range.last()));
        entry.request->SetHeaderMap(headers);
    }
    entry.urlRequest = CefURLRequest::Create(entry.request, entry.client.get());
    // Without an engine request no completion will arrive, so the failure is delivered from here,
    // without passing shouldRetry. Otherwise the entry would stay and block its key.
    if (!entry.urlRequest)
        removeRequestAndNotifyFailure(key, static_cast<cef_errorcode_t>(-108), HTTPStatus::BAD_REQUEST);
}

// Takes the provider by value, so this reference keeps it alive through the call even when the
// slot that held another one is dropped on the way.
void SegmentProvider::onRequestSucceeded(CefRefPtr<SegmentProvider> provider, const Key& key,
                                         std::shared_ptr<SegmentBuffer> buffer, const UrlRequestStats& stats) {
    provider->requestSucceeded(key, std::move(buffer), stats);
}

void SegmentProvider::onRequestFailed(CefRefPtr<SegmentProvider> provider, const Key& key, int attempts,
                                      cef_errorcode_t error, HTTPStatus::Code status) {
    provider->handleRequestFailure(key, error, status, attempts);
}

void SegmentProvider::requestSucceeded(const Key& key, std::shared_ptr<SegmentBuffer> buffer,
                                       const UrlRequestStats& stats) {
    VORLYN_LOG(Logging::Info, "AudioSegmentProvider")
        .setEventName(QStringLiteral("successfulCompletion"))
        .addMetadata(QStringLiteral("duration"), static_cast<qlonglong>(stats.duration()))
        .addMetadata(QStringLiteral("totalBytes"), stats.totalBytes())
        .addMetadata(QStringLiteral("size"), buffer ? buffer->size() : 0u)
        .addMetadata(QStringLiteral("latency"), static_cast<qlonglong>(stats.latency()))
        .addMetadata(QStringLiteral("bandwidth"), stats.bandwidth())
        .addMetadata(QStringLiteral("index"), buffer ? buffer->sequenceIndex() : -1);
    removeRequestTableEntry(key);
}

// Error 0 leaves the decision to the status: with attempts 0, a 503 is retried and a 404 is not.
// For the listed network errors the status is ignored.
bool SegmentProvider::shouldRetry(cef_errorcode_t error, int attempts, HTTPStatus::Code status) {
    if (attempts >= kMaxRetries) return false;
    switch (static_cast<int>(error)) {
    case 0:
        return status >= 500;
    case -7:    // ERR_TIMED_OUT
    case -100:  // ERR_CONNECTION_CLOSED
    case -101:  // ERR_CONNECTION_RESET
    case -103:  // ERR_CONNECTION_ABORTED
    case -104:  // ERR_CONNECTION_FAILED
        return true;
    default:
        return false;
    }
}

void SegmentProvider::handleRequestFailure(const Key& key, cef_errorcode_t error, HTTPStatus::Code status,
                                           int attempts) {
    if (shouldRetry(error, attempts, status))
        retryRequest(key, attempts);
    else
        removeRequestAndNotifyFailure(key, error, status);
}

void SegmentProvider::retryRequest(const Key& key, int attempts) {
    VORLYN_LOG(Logging::Info, "AudioSegmentProvider")
        .setEventName(QStringLiteral("retry"))
        .addMetadata(QStringLiteral("attempts"), attempts);
    const auto found = m_requests.find(key);
    if (found == m_requests.end()) {
        VORLYN_LOG(Logging::Error, "AudioSegmentProvider").setEventName(QStringLiteral("retryUnknownRequest"));
        return;
    }
    RequestEntry& entry = found->second;
    const CefRefPtr<SegmentProvider> self(this);
    const int next = attempts + 1;
    // Replaces the failed attempt's slot, so the next failure is handled once and with the higher
    // number. The completed slots stay connected and serve the new attempt as they are.
    entry.client->connectFailed([self, key, next](cef_errorcode_t error, HTTPStatus::Code status) {
        onRequestFailed(self, key, next, error, status);
    });
    // What the failed attempt delivered is dropped: the new attempt starts the segment again, into
    // the same buffer (the callbacks hold it) through a demultiplexer that has seen nothing yet.
    *entry.buffer = SegmentBuffer(entry.buffer->sequenceIndex(), 0);
    entry.client->setWriter(std::make_shared<MPEG2TSFilter>(entry.builder));
    startRequest(key, entry);
}

void SegmentProvider::removeRequestAndNotifyFailure(const Key& key, cef_errorcode_t error, HTTPStatus::Code status) {
    // Our own cancel is silent; an abort we did not ask for fails like any other error, so that
    // its entry does not pin the segment.
    if (error == ERR_ABORTED && m_closed) return;
    const auto found = m_requests.find(key);
    if (found == m_requests.end()) {
        VORLYN_LOG(Logging::Error, "AudioSegmentProvider").setEventName(QStringLiteral("notifyFailureUnknownRequest"));
        return;
    }
    // Copied out because the erase destroys the entry. Erasing before the call also frees the key,
    // so a callback that asks for the same segment again gets a new request instead of being
    // dropped as a duplicate.
    const FailureCallback onFailure = found->second.onFailure;
    m_requests.erase(found);
    if (onFailure) onFailure(key.first, error, status);
}

void SegmentProvider::removeRequestTableEntry(const Key& key) {
    const auto found = m_requests.find(key);
    if (found == m_requests.end()) {
        VORLYN_LOG(Logging::Warning, "AudioSegmentProvider").setEventName(QStringLiteral("unknownRequest"));
        return;
    }
    RequestEntry& entry = found->second;
    entry.client->disconnectAll();
    // Not destroyed inside their own completion callback.
    CefPostDelayedTask(m_thread, NewCefRunnableFunction(&releaseLater, entry.request, entry.urlRequest), 1);
    m_requests.erase(found);
}

// Sets m_closed before the thread check, so new requests are refused from that moment, even while
// the posted part still waits. The clients are disconnected before the first Cancel, so a
// completion reported for a cancelled request reaches no slot.
void SegmentProvider::cancelAll() {
    m_closed = true;
    if (!CefCurrentlyOn(m_thread)) {
        CefPostTask(m_thread, NewCefRunnableMethod(this, &SegmentProvider::cancelAll));
        return;
    }
    std::vector<CefRefPtr<CefURLRequest>> running;
    for (auto& request : m_requests) {
        if (request.second.client) request.second.client->disconnectAll();
        if (request.second.urlRequest) running.push_back(request.second.urlRequest);
    }
    for (const CefRefPtr<CefURLRequest>& urlRequest : running)
        urlRequest->Cancel();
}

}  // namespace Audio
}  // namespace Vorlyn
