#pragma once
// The metric of a renderer that ended abnormally: "opsClientCrashException" with the error
// message and the system the program runs on.

#include "net/Metric.h"

class OpsClientCrashMetric : public Metric {
public:
    // "errorMessage" = the message; "hardwareVersion" = system type "." version name "." processor.
    explicit OpsClientCrashMetric(const Foundation::WString& errorMessage);
};
