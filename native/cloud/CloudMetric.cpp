/*
 * Sends a cloud metric either to an installed sink or, with none set, to the reporter as a
 * page-loaded record.
 */
#include "cloud/CloudMetric.h"

#include <mutex>

#include "net/PageLoadedMetric.h"

namespace Vorlyn {
namespace Wendax {

namespace {

std::mutex g_sinkMutex;
CloudMetricSink g_sink;  // GUARDED_BY(g_sinkMutex)

}  // namespace

void reportCloudMetric(const Foundation::WString& platformName, const Foundation::WString& pageType) {
    CloudMetricSink sink;
    {
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        // Copied so that the call runs without the lock: a sink may then replace itself without
        // blocking on this non-recursive mutex.
        sink = g_sink;
    }
    if (sink) {
        sink(platformName, pageType);
        return;
    }
    PageLoadedMetric(platformName, pageType, 0, Foundation::WString()).report();
}

void setCloudMetricSinkForTesting(CloudMetricSink sink) {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = std::move(sink);
}

}  // namespace Wendax
}  // namespace Vorlyn
