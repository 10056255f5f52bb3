/*
 * Sends the session's track count as a counter of the start metric.
 */
#include "upload/UploadSessionMetrics.h"

UploadSessionStarted::UploadSessionStarted(int32_t trackCount) : Metric(L"uploadSessionStarted") {
    setCounter(L"trackCount", trackCount);
}
