#pragma once
// The metric of a page or request that finished loading: "pageLoaded" with the platform, the page
// type, the load time in milliseconds and, when known, the URL.

#include <cstdint>

#include "net/Metric.h"

class PageLoadedMetric : public Metric {
public:
    // "url" is set only for a non-empty URL.
    PageLoadedMetric(const Foundation::WString& platformName, const Foundation::WString& pageType,
                     uint32_t loadTimeMilliseconds, const Foundation::WString& url);
};
