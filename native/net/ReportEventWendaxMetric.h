#pragma once
// The "reportEvent" request of one event, and what it is made from.
// Thread: the browser's UI thread.

#include "net/WendaxMetric.h"

namespace Vorlyn {

// An event with the program's version and the signed-in customer's ids, taken when made.
struct ReportEventInfo {
    ReportEventInfo();

    CefString eventName;
    CefString eventDescription;
    CefString eventSeverity;
    CefString clientVersion;
    CefString marketplaceId;
    CefString customerId;
    CefString deviceId;
    CefString deviceType;
};

class ReportEventWendaxMetric : public WendaxMetric {
public:
    explicit ReportEventWendaxMetric(const ReportEventInfo& info);

    std::wstring getOperation() const override;

private:
    // "eventCount" is always 1, and the customer's ids stand both in "customerInfo" and at the top.
    static std::string buildReportEventJSON(const ReportEventInfo& info);

    IMPLEMENT_REFCOUNTING(ReportEventWendaxMetric);
};

}  // namespace Vorlyn
