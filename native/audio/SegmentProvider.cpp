#include "audio/SegmentProvider.h"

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

constexpr int kMaxRetries = 2;

void releaseLater(CefRefPtr<CefRequest> /*request*/, CefRefPtr<CefURLRequest> /*urlRequest*/) {}

}  // namespace

SegmentProvider::SegmentProvider(CefThreadId thread, UrlRequestStats::Clock clock)
    : mThread(thread), mClock(std::move(clock)) {}

SegmentProvider::~SegmentProvider() = default;

void SegmentProvider::requestSegment(const CefString& url, unsigned index, const SuccessCallback& onSuccess,
                                     const FailureCallback& onFailure) {
    createNewRequest(url, index, onSuccess, onFailure, std::make_shared<SegmentBufferBuilder>());
}

void SegmentProvider::requestPreBuff(const CefString& url, unsigned index, const PreBuffCallback& onPreBuff,
                                     const SuccessCallback& onSuccess, const FailureCallback& onFailure) {
    PreBuffCallback ready = onPreBuff;
    auto builder = std::make_shared<PreBuffSegmentBuilder>(
        [ready, url](std::shared_ptr<SegmentBuffer> copy) { ready(url, std::move(copy)); });
    createNewRequest(url, index, onSuccess, onFailure, builder);
}

void SegmentProvider::createNewRequest(const CefString& url, unsigned index, const SuccessCallback& onSuccess,
                                       const FailureCallback& onFailure, std::shared_ptr<SegmentBufferBuilder> builder) {
    // A provider closed by its file's teardown must not call back into what the file owned.
    if (mClosed) return;
    if (!CefCurrentlyOn(mThread)) {
        CefPostTask(mThread, NewCefRunnableMethod(this, &SegmentProvider::createNewRequest, url, index, onSuccess,
                                                  onFailure, builder));
        return;
    }
    const auto inserted = mRequests.emplace(url, RequestEntry());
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
        << " source > " << hashStringFnv1(mSource);
    makeRequest(entry, index);

    // The caller hears first, while the entry still stands, so asking again for the URL is dropped.
    const std::shared_ptr<SegmentBuffer> buffer = entry.buffer;
    const SuccessCallback success = onSuccess;
    const CefRefPtr<SegmentProvider> self(this);
    entry.client->connectCompleted([success, url, buffer](const UrlRequestStats& stats) { success(url, buffer, stats); });
    entry.client->connectCompleted(
        [self, url, buffer](const UrlRequestStats& stats) { onRequestSucceeded(self, url, buffer, stats); });
    entry.client->connectFailed([self, url](cef_errorcode_t error, HTTPStatus::Code status) {
        onRequestFailed(self, url, 0, error, status);
    });
    startRequest(url, entry);
}

void SegmentProvider::makeRequest(RequestEntry& entry, unsigned index) {
    entry.buffer = std::make_shared<SegmentBuffer>(static_cast<int32_t>(index), 0);
    entry.builder->setSegmentBuffer(entry.buffer);
    entry.client = new SegmentRequestClient(std::make_shared<MPEG2TSFilter>(entry.builder), mClock);
}

void SegmentProvider::startRequest(const CefString& url, RequestEntry& entry) {
    entry.request = createCefRequest(url, UR_FLAG_SKIP_CACHE, CefString("GET"));
    entry.urlRequest = CefURLRequest::Create(entry.request, entry.client.get());
    if (!entry.urlRequest)
        removeRequestAndNotifyFailure(url, static_cast<cef_errorcode_t>(-108), HTTPStatus::BAD_REQUEST);
}

void SegmentProvider::onRequestSucceeded(CefRefPtr<SegmentProvider> provider, const CefString& url,
                                         std::shared_ptr<SegmentBuffer> buffer, const UrlRequestStats& stats) {
    provider->requestSucceeded(url, std::move(buffer), stats);
}

void SegmentProvider::onRequestFailed(CefRefPtr<SegmentProvider> provider, const CefString& url, int attempts,
                                      cef_errorcode_t error, HTTPStatus::Code status) {
    provider->handleRequestFailure(url, error, status, attempts);
}

void SegmentProvider::requestSucceeded(const CefString& url, std::shared_ptr<SegmentBuffer> buffer,
                                       const UrlRequestStats& stats) {
    VORLYN_LOG(Logging::Info, "AudioSegmentProvider")
        .setEventName(QStringLiteral("successfulCompletion"))
        .addMetadata(QStringLiteral("duration"), static_cast<qlonglong>(stats.duration()))
        .addMetadata(QStringLiteral("totalBytes"), stats.totalBytes())
        .addMetadata(QStringLiteral("size"), buffer ? buffer->size() : 0u)
        .addMetadata(QStringLiteral("latency"), static_cast<qlonglong>(stats.latency()))
        .addMetadata(QStringLiteral("bandwidth"), stats.bandwidth())
        .addMetadata(QStringLiteral("index"), buffer ? buffer->sequenceIndex() : -1);
    removeRequestTableEntry(url);
}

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

void SegmentProvider::handleRequestFailure(const CefString& url, cef_errorcode_t error, HTTPStatus::Code status,
                                           int attempts) {
    if (shouldRetry(error, attempts, status))
        retryRequest(url, attempts);
    else
        removeRequestAndNotifyFailure(url, error, status);
}

void SegmentProvider::retryRequest(const CefString& url, int attempts) {
    VORLYN_LOG(Logging::Info, "AudioSegmentProvider")
        .setEventName(QStringLiteral("retry"))
        .addMetadata(QStringLiteral("attempts"), attempts);
    const auto found = mRequests.find(url);
    if (found == mRequests.end()) {
        VORLYN_LOG(Logging::Error, "AudioSegmentProvider").setEventName(QStringLiteral("retryUnknownRequest"));
        return;
    }
    RequestEntry& entry = found->second;
    const CefRefPtr<SegmentProvider> self(this);
    const int next = attempts + 1;
    entry.client->connectFailed([self, url, next](cef_errorcode_t error, HTTPStatus::Code status) {
        onRequestFailed(self, url, next, error, status);
    });
    // What the failed attempt delivered is dropped: the new attempt starts the segment again, into
    // the same buffer (the callbacks hold it) through a demultiplexer that has seen nothing yet.
    *entry.buffer = SegmentBuffer(entry.buffer->sequenceIndex(), 0);
    entry.client->setWriter(std::make_shared<MPEG2TSFilter>(entry.builder));
    startRequest(url, entry);
}

void SegmentProvider::removeRequestAndNotifyFailure(const CefString& url, cef_errorcode_t error,
                                                    HTTPStatus::Code status) {
    // Our own cancel is silent; an abort we did not ask for fails like any other error, so that
    // its entry does not pin the URL.
    if (error == ERR_ABORTED && mClosed) return;
    const auto found = mRequests.find(url);
    if (found == mRequests.end()) {
        VORLYN_LOG(Logging::Error, "AudioSegmentProvider").setEventName(QStringLiteral("notifyFailureUnknownRequest"));
        return;
    }
    const FailureCallback onFailure = found->second.onFailure;
    mRequests.erase(found);
    if (onFailure) onFailure(url, error, status);
}

void SegmentProvider::removeRequestTableEntry(const CefString& url) {
    const auto found = mRequests.find(url);
    if (found == mRequests.end()) {
        VORLYN_LOG(Logging::Warning, "AudioSegmentProvider").setEventName(QStringLiteral("unknownRequest"));
        return;
    }
    RequestEntry& entry = found->second;
    entry.client->disconnectAll();
    // Not destroyed inside their own completion callback.
    CefPostDelayedTask(mThread, NewCefRunnableFunction(&releaseLater, entry.request, entry.urlRequest), 1);
    mRequests.erase(found);
}

void SegmentProvider::cancelAll() {
    mClosed = true;
    if (!CefCurrentlyOn(mThread)) {
        CefPostTask(mThread, NewCefRunnableMethod(this, &SegmentProvider::cancelAll));
        return;
    }
    std::vector<CefRefPtr<CefURLRequest>> running;
    for (auto& request : mRequests) {
        if (request.second.client) request.second.client->disconnectAll();
        if (request.second.urlRequest) running.push_back(request.second.urlRequest);
    }
    for (const CefRefPtr<CefURLRequest>& urlRequest : running)
        urlRequest->Cancel();
}

}  // namespace Audio
}  // namespace Vorlyn
