/*
 * Receives the engine's callbacks for a segment request and turns them into segment bytes and one
 * outcome per attempt. Each chunk is counted, cut to the wanted range where the answer starts at
 * byte 0, and passed to the writer; completion closes the statistics, logs, reports the metric and
 * then fires the completed or the failed signal. m_bodyOffset ties the chunks of one attempt
 * together, so a reused client needs setWriter before the next request starts.
 */
#include "audio/SegmentRequestClient.h"

#include <algorithm>

#include "Util/src/LogStream.h"
#include "ipc/TextConversion.h"
#include "net/PageLoadedMetric.h"
#include "net/URLRequestUtil.h"

namespace Vorlyn {

void logResponseComplete(CefRefPtr<CefURLRequest> request, const UrlRequestStats& stats) {
    CefRefPtr<CefRequest> sent = request ? request->GetRequest() : nullptr;
    CefRefPtr<CefResponse> response = request ? request->GetResponse() : nullptr;
    if (!sent || !response) return;
    VORLYN_LOG(Logging::Info, "AudioSegmentRequestClient")
        .setEventName(QStringLiteral("segmentRequestComplete"))
        .addMetadata(QStringLiteral("durationMsecs"), static_cast<qlonglong>(stats.duration()))
        .addMetadata(QStringLiteral("deliveryResponseId"), toQString(response->GetHeader("X-Qel-Dz-Id")))
        .addMetadata(QStringLiteral("requestUrl"), toQString(sent->GetURL()));
}

namespace Audio {

void reportSegmentRequestMetric(CefRefPtr<CefURLRequest> request, int64_t durationMs) {
    CefRefPtr<CefRequest> sent = request->GetRequest();
    PageLoadedMetric metric(L"hlsSegmentRequest", makeFailureName(request), static_cast<uint32_t>(durationMs),
                            sent ? sent->GetURL().ToWString() : std::wstring());
    metric.report();
}

SegmentRequestClient::SegmentRequestClient(std::shared_ptr<StreamWriter> writer, const UrlRequestStats::Clock& clock,
                                           ByteRange range)
    : m_writer(std::move(writer)), m_range(range), m_stats(clock) {}

// The offset restarts with the writer. Left at the old attempt's value, it would make
// writeSegmentBytes cut a whole-file answer at the wrong place.
void SegmentRequestClient::setWriter(std::shared_ptr<StreamWriter> next) {
    m_writer = std::move(next);
    m_bodyOffset = 0;
}

void SegmentRequestClient::OnRequestComplete(CefRefPtr<CefURLRequest> request) {
    m_stats.markEnd();
    logResponseComplete(request, m_stats);
    reportSegmentRequestMetric(request, m_stats.duration());
    if (isRequestSuccessful(request)) {
        m_completed(m_stats);
        return;
    }
    const std::pair<cef_errorcode_t, HTTPStatus::Code> outcome = getRequestErrorAndStatus(request);
    m_failed(outcome.first, outcome.second);
}

void SegmentRequestClient::OnUploadProgress(CefRefPtr<CefURLRequest>, int64, int64) {}

void SegmentRequestClient::OnDownloadProgress(CefRefPtr<CefURLRequest>, int64, int64) {}

void SegmentRequestClient::OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t dataLength) {
    m_stats.addBytes(static_cast<uint32_t>(dataLength));
    writeSegmentBytes(request, static_cast<const char*>(data), dataLength);
    // Moves only after the write, which needs the chunk's starting offset, and by the full length,
    // including bytes outside the range.
    m_bodyOffset += dataLength;
}

void SegmentRequestClient::writeSegmentBytes(CefRefPtr<CefURLRequest> request, const char* data, size_t length) {
    if (!m_writer) return;
    uint64_t from = 0;
    uint64_t to = length;
    CefRefPtr<CefResponse> response = request ? request->GetResponse() : nullptr;
    // 206 is the range itself; any other answer, a whole file's 200 above all, starts at byte 0.
    if (!m_range.whole() && !(response && response->GetStatus() == 206)) {
        // With offset 1000 and last() 1499, a 600-byte chunk at 800 gives from 200 and to 600, so
        // 400 bytes are written; the next one, at 1400, gives 0 and 100, the remaining 100. A
        // chunk wholly before or after the range ends with to <= from.
        const uint64_t begin = m_range.offset;
        const uint64_t end = m_range.last() + 1;
        from = std::min<uint64_t>(length, begin > m_bodyOffset ? begin - m_bodyOffset : 0);
        to = end > m_bodyOffset ? std::min<uint64_t>(length, end - m_bodyOffset) : 0;
        if (to <= from) return;
    }
    unsigned written = 0;
    m_writer->write(data + from, static_cast<unsigned>(to - from), &written);
}

bool SegmentRequestClient::GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                                              CefRefPtr<CefAuthCallback>) {
    return false;
}

// Adds a slot and keeps the earlier ones; they run in the order connected, which the provider uses
// to let its caller hear first.
void SegmentRequestClient::connectCompleted(const CompletedSignal::slot_type& slot) { m_completed.connect(slot); }

void SegmentRequestClient::connectFailed(const FailedSignal::slot_type& slot) {
    // An older slot left here would handle the same failure a second time, with an outdated
    // attempt count.
    m_failed.disconnect_all_slots();
    m_failed.connect(slot);
}

// A later OnRequestComplete still logs and reports its metric but reaches no slot.
void SegmentRequestClient::disconnectAll() {
    m_completed.disconnect_all_slots();
    m_failed.disconnect_all_slots();
}

}  // namespace Audio
}  // namespace Vorlyn
