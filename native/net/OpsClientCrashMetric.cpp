/*
 * Fills in two text values on construction and leaves the sending to whoever calls report().
 */
#include "net/OpsClientCrashMetric.h"

#include "Util/src/SystemInfo.h"

OpsClientCrashMetric::OpsClientCrashMetric(const Foundation::WString& errorMessage)
    : Metric(L"opsClientCrashException") {
    setValue(L"errorMessage", errorMessage);
    // The three parts are joined into a single string, dots between them.
    setValue(L"hardwareVersion", Foundation::WString(Tarsek::SystemInfo::getOsType() + "." +
                                                     Tarsek::SystemInfo::getOsVersion() + "." +
                                                     Tarsek::SystemInfo::getCPUType()));
}
