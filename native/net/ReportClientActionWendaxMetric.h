#pragma once
// The "reportClientActions" request of one client action, and what it is made from.
// Thread: the browser's UI thread.

#include <cstdint>

#include "net/WendaxMetric.h"
#include "platform/cef/cef_values.h"

namespace Vorlyn {

// A client action with the signed-in customer's ids, taken from the customer info when made.
struct ReportClientActionInfo {
    ReportClientActionInfo();

    CefString actionName;
    CefString customerId;
    CefString deviceId;
    CefString deviceType;
    CefString marketplaceId;
    int32_t timestamp = 0;  // seconds since 1970-01-01 00:00 UTC
    CefRefPtr<CefDictionaryValue> additionalInfo;
};

class ReportClientActionWendaxMetric : public WendaxMetric {
public:
    explicit ReportClientActionWendaxMetric(const ReportClientActionInfo& info);

    std::wstring getOperation() const override;

private:
    static std::string buildReportClientActionsJSON(const ReportClientActionInfo& info);
    // The entries of "additionalDetails": strings as they are and integers in decimal, both as
    // JSON strings; a value of any other type is logged and left out.
    static std::string buildClientActionAdditionalInfoJSON(CefRefPtr<CefDictionaryValue> additionalInfo);

    IMPLEMENT_REFCOUNTING(ReportClientActionWendaxMetric);
};

}  // namespace Vorlyn
