/*
 * Builds the JSON body of a request that reports one event. ReportEventInfo fills in the program
 * version and the ids when constructed, leaving name, description and severity to its creator; the
 * metric's constructor then formats everything and sets the body. Later changes to the info have
 * no effect on the request.
 */
#include "net/ReportEventWendaxMetric.h"

#include "Util/src/Version.h"
#include "ipc/CustomerInfo.h"
#include "net/DeviceType.h"

namespace Vorlyn {

ReportEventInfo::ReportEventInfo()
    : clientVersion(kProgramVersion),
      marketplaceId(CustomerInfo::instance().getMarketplaceId()),
      customerId(CustomerInfo::instance().getCustomerId()),
      deviceId(CustomerInfo::instance().getDeviceId()),
      deviceType(kDeviceTypeId) {}

ReportEventWendaxMetric::ReportEventWendaxMetric(const ReportEventInfo& info)
    : WendaxMetric("com.tarsek.wendax.libraryservice.v3.WendaxLibraryServiceExternalV3.reportEvent") {
    setBody(buildReportEventJSON(info));
}

std::wstring ReportEventWendaxMetric::getOperation() const { return L"/wendax/v3/reportEvent"; }

std::string ReportEventWendaxMetric::buildReportEventJSON(const ReportEventInfo& info) {
    // Each of these three goes into the text twice, so it is converted once and both places carry
    // the same value.
    const std::string customerId = jsonText(info.customerId);
    const std::string deviceId = jsonText(info.deviceId);
    const std::string deviceType = jsonText(info.deviceType);
    return "{\"Operation\":\"reportEvent\",\"eventName\":\"" + jsonText(info.eventName) +
           "\",\"eventDescription\":\"" + jsonText(info.eventDescription) + "\",\"eventSeverity\":\"" +
           jsonText(info.eventSeverity) + "\",\"eventCount\":1,\"clientVersion\":\"" + jsonText(info.clientVersion) +
           "\",\"marketplaceId\":\"" + jsonText(info.marketplaceId) + "\",\"customerInfo\":{\"customerId\":\"" +
           customerId + "\",\"deviceId\":\"" + deviceId + "\",\"deviceType\":\"" + deviceType +
           "\"},\"customerId\":\"" + customerId + "\",\"deviceId\":\"" + deviceId + "\",\"deviceType\":\"" +
           deviceType + "\"}";
}

}  // namespace Vorlyn
