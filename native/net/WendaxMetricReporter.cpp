/*
 * Sends client action and event metrics as signed JSON POSTs, taking them from direct calls or
 * from process messages. Both report methods move to the UI thread, build a metric there and pass
 * it to sendMetric, which files the metric and its transfer under a fresh request id.
 * OnRequestComplete reads that id back from the request's headers to find and drop both entries.
 * The two pending maps have no lock, so code that touches them belongs on the UI thread.
 */
#include "net/WendaxMetricReporter.h"

#include "Util/src/LogStream.h"
#include "Util/src/SignalTask.h"
#include "ipc/CustomerInfo.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"
#include "net/ReportClientActionWendaxMetric.h"
#include "net/ReportEventWendaxMetric.h"
#include "net/RequestSigning.h"
#include "net/URLRequestUtil.h"
#include "platform/cef/cef_runnable.h"
#include "net/CefUpdateTask.h"

namespace Vorlyn {

namespace {

// Written by sendMetric and read back by requestIdOf; the two must use the same name, or finished
// requests would stay in the pending maps.
const char kRequestIdHeader[] = "x-kelq-RequestId";
const char kRequestIdPrefix[] = "vorlynN";
const int64_t kCleanUpDelayMs = 1;

// The request id the request was sent with; empty when it has none.
CefString requestIdOf(CefRefPtr<CefRequest> request) {
    if (!request)
        return CefString();
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    const auto found = headers.find(kRequestIdHeader);
    return found == headers.end() ? CefString() : found->second;
}

// The body as the request's one post data element, and its length in UTF-8 bytes.
void setJSONPostData(CefRefPtr<CefRequest> request, const CefString& body) {
    // The length must count encoded bytes and not characters: {"a":"é"} has 9 characters but 10
    // bytes in UTF-8.
    const std::string bytes = body.ToString();
    VORLYN_LOG(Logging::Debug, "WendaxMetricReporter") << bytes;
    setBytesPostData(request, bytes);
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    // The header map is a multimap, so emplace alone would leave an earlier length beside the new
    // one.
    headers.erase("Content-Length");
    headers.emplace("Content-Length", std::to_string(bytes.size()));
    request->SetHeaderMap(headers);
}

}  // namespace

WendaxMetricReporter::WendaxMetricReporter() { ProcessMessageRouter::instance().RegisterMessageHandler(this); }

WendaxMetricReporter::~WendaxMetricReporter() { cancelPendingRequests(); }

void WendaxMetricReporter::declareMessageCallbacks() {
    registerMessageCallback(CefString("SendReportClientActionMetric_WendaxMetricReporter"), this,
                            &WendaxMetricReporter::onReportClientActionMessage);
    registerMessageCallback(CefString("SendReportEventMetric_WendaxMetricReporter"), this,
                            &WendaxMetricReporter::onReportEventMessage);
}

void WendaxMetricReporter::reportClientAction(const CefString& actionName, int32_t timestamp,
                                              CefRefPtr<CefDictionaryValue> additionalInfo) {
    // Called from another thread, the method posts itself with the same arguments and returns; the
    // second run, on the UI thread, does the work.
    if (!CefCurrentlyOn(TID_UI)) {
        CefPostTask(TID_UI, NewCefRunnableMethod(this, &WendaxMetricReporter::reportClientAction, actionName,
                                                 timestamp, additionalInfo));
        return;
    }
    ReportClientActionInfo info;
    // Checked before the metric is built, so a report made while nobody is signed in is dropped
    // without a request or a log line.
    if (info.customerId == CustomerInfo::kNotSignedIn)
        return;
    info.actionName = actionName;
    info.timestamp = timestamp;
    info.additionalInfo = additionalInfo;
    sendMetric(new ReportClientActionWendaxMetric(info));
}

void WendaxMetricReporter::reportEvent(const CefString& eventName, const CefString& eventDesc,
                                       const CefString& eventSeverity) {
    if (!CefCurrentlyOn(TID_UI)) {
        CefPostTask(TID_UI, NewCefRunnableMethod(this, &WendaxMetricReporter::reportEvent, eventName, eventDesc,
                                                 eventSeverity));
        return;
    }
    ReportEventInfo info;
    // As for client actions, an event without a signed-in customer is dropped here.
    if (info.customerId == CustomerInfo::kNotSignedIn)
        return;
    info.eventName = eventName;
    info.eventDescription = eventDesc;
    info.eventSeverity = eventSeverity;
    sendMetric(new ReportEventWendaxMetric(info));
}

void WendaxMetricReporter::sendMetric(CefRefPtr<WendaxMetric> metric) {
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetMethod("POST");
    request->SetURL(metric->getUrl());
    CefRequest::HeaderMap headers = metric->getHeaders();
    // A new UUID for each send keeps the map keys distinct, even for two metrics with the same
    // content.
    const CefString requestId(kRequestIdPrefix + CefString(generateUuidString().str()).ToString());
    headers.emplace(kRequestIdHeader, requestId);
    request->SetHeaderMap(headers);
    setJSONPostData(request, metric->getBody());
    // Signing comes after the URL, headers and body are set, because a change made later would not
    // be covered by the signature.
    RequestSigning::SignRequest(request);
    m_pendingMetrics[requestId] = metric;
    CefRefPtr<CefURLRequest> urlRequest = CefURLRequest::Create(request, this);
    // Without a transfer no completion will arrive to clear the metric's entry, so it is removed
    // here. The metric is not sent again.
    if (!urlRequest) {
        VORLYN_LOG(Logging::Error, "WendaxMetricReporter").setEventName(QStringLiteral("reportMetricRequestFailed"));
        m_pendingMetrics.erase(requestId);
        return;
    }
    // The entry holds the transfer, so cancelPendingRequests can reach it, and a reference to this
    // reporter, which therefore stays alive until the entry is dropped.
    m_pendingRequests[requestId] = URLRequestAndClient(urlRequest, this);
}

void WendaxMetricReporter::OnRequestComplete(CefRefPtr<CefURLRequest> request) {
    // The outcome only chooses what is logged; each case goes on to the cleanup below, and no
    // metric is retried.
    switch (request->GetRequestStatus()) {
    case UR_SUCCESS:
        if (CefRefPtr<CefResponse> response = request->GetResponse()) {
            // Stricter than a test for error statuses: a 204, for example, is logged as a failure
            // response too.
            if (response->GetStatus() != 200)
                VORLYN_LOG(Logging::Warning, "WendaxMetricReporter")
                    .setEventName(QStringLiteral("reportMetricFailureResponse"))
                    .addMetadata(QStringLiteral("status"), response->GetStatus());
        } else {
            VORLYN_LOG(Logging::Warning, "WendaxMetricReporter").setEventName(QStringLiteral("missingReportMetricResponse"));
        }
        break;
    case UR_CANCELED:
        VORLYN_LOG(Logging::Info, "WendaxMetricReporter").setEventName(QStringLiteral("reportMetricRequestCancelled"));
        break;
    case UR_FAILED:
        VORLYN_LOG(Logging::Error, "WendaxMetricReporter").setEventName(QStringLiteral("reportMetricRequestFailed"));
        break;
    default:
        break;
    }
    const CefString requestId = requestIdOf(request->GetRequest());
    // Nothing is found when cancelPendingRequests has already emptied the map; the cancelled
    // transfer's completion then has nothing left to release.
    const auto pending = m_pendingRequests.find(requestId);
    if (pending != m_pendingRequests.end()) {
        // Released by a later task, so the request outlives this callback of its own.
        const URLRequestAndClient held = pending->second;
        m_pendingRequests.erase(pending);
        CefPostDelayedTask(TID_UI, new CefUpdateTask([held] {}), kCleanUpDelayMs);
    }
    m_pendingMetrics.erase(requestId);
}

void WendaxMetricReporter::cancelPendingRequests() {
    std::map<CefString, URLRequestAndClient> requests;
    // The entries move to a local map first, so a completion that erases from m_pendingRequests
    // cannot disturb the loop, and each transfer stays referenced until the loop is done.
    requests.swap(m_pendingRequests);
    m_pendingMetrics.clear();
    for (const auto& pending : requests)
        pending.second.request()->Cancel();
}

bool WendaxMetricReporter::onReportClientActionMessage(CefRefPtr<CefBrowser>, CefProcessId,
                                                       CefRefPtr<CefProcessMessage> message) {
    // A null message and a missing payload both end as a null payload, which the check below
    // drops; the handler returns true either way.
    CefRefPtr<CefDictionaryValue> payload = message ? getMessagePayload(message->GetArgumentList()) : nullptr;
    // Without its dictionary the message says nothing to send.
    if (payload)
        reportClientAction(payload->GetString("actionName"), payload->GetInt("timestamp"),
                           payload->GetDictionary("additionalInfo"));
    return true;
}

bool WendaxMetricReporter::onReportEventMessage(CefRefPtr<CefBrowser>, CefProcessId,
                                                CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<CefDictionaryValue> payload = message ? getMessagePayload(message->GetArgumentList()) : nullptr;
    if (payload)
        reportEvent(payload->GetString("eventName"), payload->GetString("eventDesc"),
                    payload->GetString("eventSeverity"));
    return true;
}

void WendaxMetricReporter::OnUploadProgress(CefRefPtr<CefURLRequest>, int64, int64) {}

void WendaxMetricReporter::OnDownloadProgress(CefRefPtr<CefURLRequest>, int64, int64) {}

// The answer's body is ignored; OnRequestComplete judges a metric by its transfer result and
// status alone.
void WendaxMetricReporter::OnDownloadData(CefRefPtr<CefURLRequest>, const void*, size_t) {}

bool WendaxMetricReporter::GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                                              CefRefPtr<CefAuthCallback>) {
    return false;
}

}  // namespace Vorlyn
