#pragma once
// The metrics of the cloud library's failures and outcomes that the page does not see: "pageLoaded"
// records with a platform name of their own ("WendaxJsonError" + the operation, "MatchStatus",
// "MatchError", "KavoUploadFailed", an operation's name for its error documents), a page type,
// load time 0 and no URL, sent with Metric::report. A test may take them instead.
// Thread: any.

#include <functional>

#include "Util/src/StringImpl.h"

namespace Vorlyn {
namespace Wendax {

void reportCloudMetric(const Foundation::WString& platformName, const Foundation::WString& pageType);

// While set, the metrics go to `sink` (on the reporting thread) instead of the reporter; an empty
// function restores the reporter.
using CloudMetricSink = std::function<void(const Foundation::WString& platformName, const Foundation::WString& pageType)>;
void setCloudMetricSinkForTesting(CloudMetricSink sink);

}  // namespace Wendax
}  // namespace Vorlyn
