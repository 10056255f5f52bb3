/*
 * Fills in the values of a page load on construction; the caller still has to call report().
 */
#include "net/PageLoadedMetric.h"

#include <string>

PageLoadedMetric::PageLoadedMetric(const Foundation::WString& platformName, const Foundation::WString& pageType,
                                   uint32_t loadTimeMilliseconds, const Foundation::WString& url)
    : Metric(L"pageLoaded") {
    setValue(L"platformName", platformName);
    setValue(L"pageType", pageType);
    // Stored as text: setCounter takes an int32_t, which cannot hold a uint32_t such as
    // 3000000000.
    setValue(L"loadTimeMilliseconds", Foundation::WString(std::to_wstring(loadTimeMilliseconds)));
    if (!url.empty())
        setValue(L"url", url);
}
