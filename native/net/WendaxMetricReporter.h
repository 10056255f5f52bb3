#pragma once
// The browser process's metrics reporter, for now without its service: it takes the client
// actions and events that reach it (by direct call, or by message from the renderer) and logs
// each one on the UI thread, where the reporter will send them once the service client exists.
// Thread: reportClientAction may be called from any thread and moves itself to TID_UI; the
// message handlers run on TID_UI, where the router delivers them.

#include "app/ProcessMessageHandler.h"
#include "platform/cef/cef_values.h"

namespace Vorlyn {

class WendaxMetricReporter : public ProcessMessageHandler, public virtual CefBase {
public:
    // Registers its two message names with the process's router.
    WendaxMetricReporter();
    ~WendaxMetricReporter() override;

    // Logs the "reportClientAction" event with the action, the timestamp and the additional
    // information, on TID_UI (a call on another thread is posted there first).
    void reportClientAction(const CefString& actionName, int32_t timestamp,
                            CefRefPtr<CefDictionaryValue> additionalInfo);

    // "SendReportClientActionMetric_WendaxMetricReporter": "actionName", "timestamp",
    // "additionalInfo" in the payload dictionary.
    bool onReportClientActionMessage(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                     CefRefPtr<CefProcessMessage> message);
    // "SendReportEventMetric_WendaxMetricReporter": "eventName", "eventDesc", "eventSeverity".
    bool onReportEventMessage(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                              CefRefPtr<CefProcessMessage> message);

protected:
    void declareMessageCallbacks() override;

private:
    IMPLEMENT_REFCOUNTING(WendaxMetricReporter);
};

}  // namespace Vorlyn
