#pragma once
// The browser process's metrics reporter: every client action (each Metric ends up as one) and
// event of either process goes to the cloud library service as a signed JSON POST, with a request
// id "vorlynN<uuid>" in "x-kelq-RequestId". Nothing is sent while nobody is signed in. The outcome
// is only logged ("reportMetricFailureResponse", "missingReportMetricResponse",
// "reportMetricRequestCancelled", "reportMetricRequestFailed"); nothing is retried.
// Ownership: a request in flight and its metric are held under the request id until the request
// reports, and the request holds the reporter as its client; cancelPendingRequests breaks that
// cycle when the browser process ends.
// Thread: TID_UI. reportClientAction and reportEvent may be called from any thread and move
// themselves there; the message handlers, the requests' reports and the clean-up run there.

#include <map>

#include "ipc/ProcessMessageHandler.h"
#include "net/URLRequestAndClient.h"
#include "net/WendaxMetric.h"
#include "platform/cef/cef_values.h"

namespace Vorlyn {

class WendaxMetricReporter : public ProcessMessageHandler, public CefURLRequestClient {
public:
    // Registers its two message names with the process's router.
    WendaxMetricReporter();
    ~WendaxMetricReporter() override;

    // `timestamp`: seconds since 1970-01-01 00:00 UTC; `additionalInfo` may be null.
    void reportClientAction(const CefString& actionName, int32_t timestamp,
                            CefRefPtr<CefDictionaryValue> additionalInfo);
    void reportEvent(const CefString& eventName, const CefString& eventDesc, const CefString& eventSeverity);

    // Cancels the requests in flight and forgets them and their metrics.
    void cancelPendingRequests();
    // True while a metric waits for its request to report.
    bool hasPendingMetrics() const { return !m_pendingMetrics.empty() || !m_pendingRequests.empty(); }

    // "SendReportClientActionMetric_WendaxMetricReporter": "actionName", "timestamp",
    // "additionalInfo" in the payload dictionary.
    bool onReportClientActionMessage(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                     CefRefPtr<CefProcessMessage> message);
    // "SendReportEventMetric_WendaxMetricReporter": "eventName", "eventDesc", "eventSeverity".
    bool onReportEventMessage(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                              CefRefPtr<CefProcessMessage> message);

    void OnRequestComplete(CefRefPtr<CefURLRequest> request) override;
    void OnUploadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) override;
    void OnDownloadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) override;
    // The reply is not read.
    void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t dataLength) override;
    bool GetAuthCredentials(bool isProxy, const CefString& host, int port, const CefString& realm,
                            const CefString& scheme, CefRefPtr<CefAuthCallback> callback) override;

protected:
    void declareMessageCallbacks() override;

private:
    void sendMetric(CefRefPtr<WendaxMetric> metric);

    std::map<CefString, CefRefPtr<WendaxMetric>> m_pendingMetrics;
    std::map<CefString, URLRequestAndClient> m_pendingRequests;

    IMPLEMENT_REFCOUNTING(WendaxMetricReporter);
};

}  // namespace Vorlyn
