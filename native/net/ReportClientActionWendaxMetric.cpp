/*
 * Builds the JSON body of a request that reports one client action. A ReportClientActionInfo picks
 * up the customer and device ids when constructed, its creator adds the action's name, time and
 * details, and the metric's constructor turns it all into text and stores it as the body. The
 * details come from a dictionary, which buildClientActionAdditionalInfoJSON flattens into string
 * entries.
 */
#include "net/ReportClientActionWendaxMetric.h"

#include "Util/src/LogStream.h"
#include "ipc/CustomerInfo.h"
#include "ipc/TextConversion.h"
#include "net/DeviceType.h"

namespace Vorlyn {

ReportClientActionInfo::ReportClientActionInfo()
    : customerId(CustomerInfo::instance().getCustomerId()),
      deviceId(CustomerInfo::instance().getDeviceId()),
      deviceType(kDeviceTypeId),
      marketplaceId(CustomerInfo::instance().getMarketplaceId()) {}

ReportClientActionWendaxMetric::ReportClientActionWendaxMetric(const ReportClientActionInfo& info)
    : WendaxMetric("com.tarsek.wendax.libraryservice.v3.WendaxLibraryServiceExternalV3.reportClientActions") {
    // The text is made here once, so a later change to info does not reach the request.
    setBody(buildReportClientActionsJSON(info));
}

std::wstring ReportClientActionWendaxMetric::getOperation() const { return L"/wendax/v3/reportClientActions"; }

std::string ReportClientActionWendaxMetric::buildReportClientActionsJSON(const ReportClientActionInfo& info) {
    const std::string customerInfo = "\"customerInfo\":{\"customerId\":\"" + jsonText(info.customerId) +
                                     "\",\"deviceId\":\"" + jsonText(info.deviceId) + "\",\"deviceType\":\"" +
                                     jsonText(info.deviceType) + "\"}";
    // The list holds this one action; its timestamp is a bare number, while the details are
    // quoted. The helper returns entries without braces, so an empty result still gives a valid
    // "additionalDetails":{}.
    const std::string actionList = "\"clientActionList\":[{\"actionName\":\"" + jsonText(info.actionName) +
                                   "\",\"timestamp\":" + std::to_string(info.timestamp) + ",\"additionalDetails\":{" +
                                   buildClientActionAdditionalInfoJSON(info.additionalInfo) + "}}]";
    return "{\"Operation\":\"reportClientActions\"," + customerInfo + "," + actionList + ",\"customerId\":\"" +
           jsonText(info.customerId) + "\",\"deviceType\":\"" + jsonText(info.deviceType) + "\",\"deviceId\":\"" +
           jsonText(info.deviceId) + "\",\"marketplaceId\":\"" + jsonText(info.marketplaceId) + "\"}";
}

std::string ReportClientActionWendaxMetric::buildClientActionAdditionalInfoJSON(
    CefRefPtr<CefDictionaryValue> additionalInfo) {
    std::string entries;
    CefDictionaryValue::KeyList keys;
    // Without a dictionary the action still goes out, with no details.
    if (!additionalInfo || !additionalInfo->GetKeys(keys))
        return entries;
    for (const CefString& key : keys) {
        std::string value;
        const cef_value_type_t type = additionalInfo->GetType(key);
        if (type == VTYPE_STRING) {
            value = jsonText(additionalInfo->GetString(key));
        } else if (type == VTYPE_INT) {
            value = std::to_string(additionalInfo->GetInt(key));
        } else {
            // Doubles, booleans, nulls and nested values land here; one of them costs only its own
            // entry, not the report.
            VORLYN_LOG(Logging::Error, "ReportClientActionWendaxMetric")
                .setEventName(QStringLiteral("skippingNonStringOrIntClientInfoAdditionalInfo"))
                .addMetadata(QStringLiteral("type"), static_cast<int>(type))
                .addMetadata(QStringLiteral("info"), toQString(key));
            continue;
        }
        // Testing entries rather than a loop index keeps the commas right when a value was
        // skipped: a=1, b=true, c="x" gives "a":"1","c":"x".
        if (!entries.empty())
            entries += ',';
        entries += "\"" + jsonText(key) + "\":\"" + value + "\"";
    }
    return entries;
}

}  // namespace Vorlyn
