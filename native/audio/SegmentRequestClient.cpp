#include "audio/SegmentRequestClient.h"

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

SegmentRequestClient::SegmentRequestClient(std::shared_ptr<StreamWriter> writer, const UrlRequestStats::Clock& clock)
    : writer(std::move(writer)), stats(clock) {}

void SegmentRequestClient::OnRequestComplete(CefRefPtr<CefURLRequest> request) {
    stats.markEnd();
    logResponseComplete(request, stats);
    reportSegmentRequestMetric(request, stats.duration());
    if (isRequestSuccessful(request)) {
        completed(stats);
        return;
    }
    const std::pair<cef_errorcode_t, HTTPStatus::Code> outcome = getRequestErrorAndStatus(request);
    failed(outcome.first, outcome.second);
}

void SegmentRequestClient::OnUploadProgress(CefRefPtr<CefURLRequest>, int64, int64) {}

void SegmentRequestClient::OnDownloadProgress(CefRefPtr<CefURLRequest>, int64, int64) {}

void SegmentRequestClient::OnDownloadData(CefRefPtr<CefURLRequest> /*request*/, const void* data, size_t dataLength) {
    stats.addBytes(static_cast<uint32_t>(dataLength));
    unsigned written = 0;
    if (writer) writer->write(static_cast<const char*>(data), static_cast<unsigned>(dataLength), &written);
}

bool SegmentRequestClient::GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                                              CefRefPtr<CefAuthCallback>) {
    return false;
}

void SegmentRequestClient::connectCompleted(const CompletedSignal::slot_type& slot) { completed.connect(slot); }

void SegmentRequestClient::connectFailed(const FailedSignal::slot_type& slot) {
    failed.disconnect_all_slots();
    failed.connect(slot);
}

void SegmentRequestClient::disconnectAll() {
    completed.disconnect_all_slots();
    failed.disconnect_all_slots();
}

}  // namespace Audio
}  // namespace Vorlyn
