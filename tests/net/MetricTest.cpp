// Metric records as the rest of the program uses them.
#include <gtest/gtest.h>

#include <chrono>

#include "Util/TempHomeAndLogLines.h"
#include "net/Metric.h"
#include "net/OpsClientCrashMetric.h"
#include "net/PageLoadedMetric.h"

using namespace Vorlyn;

namespace {

// Five settings leave three entries. The second "pageType" replaces the first, the counter "both"
// wins over the text of the same name because counters are written later, and the program's own
// version replaces the "0.0" set by hand.
TEST(Metric, TheDictionaryHoldsTextsThenCountersThenTheVersion) {
    Metric metric(L"pageLoaded");
    metric.setValue(L"pageType", L"home");
    metric.setValue(L"both", L"text");
    metric.setCounter(L"both", 7);
    metric.setValue(L"appVersion", L"0.0");
    metric.setValue(L"pageType", L"album");
    CefRefPtr<CefDictionaryValue> d = metric.toDictionary();
    EXPECT_EQ(d->GetSize(), 3u);
    EXPECT_EQ(d->GetString("pageType").ToString(), "album");
    EXPECT_EQ(d->GetType("both"), VTYPE_INT);
    EXPECT_EQ(d->GetInt("both"), 7);
    EXPECT_EQ(d->GetString("appVersion").ToString(), "4.0.0.1205");
    EXPECT_EQ(metric.name(), L"pageLoaded");
}

TEST(Metric, TheTimestampIsTheCreationSecond) {
    // Both limits are cut to whole seconds like the timestamp itself, so they are inclusive: all
    // three may fall in the same second, or the second may change in between.
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    const Metric metric(L"x");
    const auto after = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    EXPECT_GE(metric.secondsSinceEpoch(), before.count());
    EXPECT_LE(metric.secondsSinceEpoch(), after.count());
}

TEST(Metric, TheTimestampDropsTheFractionOfASecond) {
    using std::chrono::microseconds;
    // The fraction is dropped, not rounded: 1700000000.9 seconds stays 1700000000, and only the
    // full next million microseconds moves it on by one.
    const struct {
        int64_t createdMicros;
        int32_t seconds;
    } cases[] = {
        {1700000000900000, 1700000000},
        {1700000000999999, 1700000000},
        {1700000001000000, 1700000001},
        {0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.createdMicros);
        const Metric metric(L"x", Metric::TimePoint(microseconds(c.createdMicros)));
        EXPECT_EQ(metric.secondsSinceEpoch(), c.seconds);
    }
}

TEST(Metric, APageLoadedMetricHoldsItsValuesAndTheUrlOnlyWhenGiven) {
    // An empty URL leaves the key out altogether, which the exact key list shows. The load time is
    // kept as text, not as a counter.
    const PageLoadedMetric withoutUrl(L"Windows", L"albumDetail", 1520, L"");
    CefRefPtr<CefDictionaryValue> d = withoutUrl.toDictionary();
    CefDictionaryValue::KeyList keys;
    d->GetKeys(keys);
    EXPECT_EQ(keys, (CefDictionaryValue::KeyList{"appVersion", "loadTimeMilliseconds", "pageType", "platformName"}));
    EXPECT_EQ(withoutUrl.name(), L"pageLoaded");
    EXPECT_EQ(d->GetString("loadTimeMilliseconds").ToString(), "1520");
    EXPECT_EQ(d->GetString("pageType").ToString(), "albumDetail");
    EXPECT_EQ(d->GetString("platformName").ToString(), "Windows");

    // 4294967295 is the largest unsigned 32-bit value. The dictionary's integers are signed and
    // would show it as -1, so the text form is what preserves it.
    const PageLoadedMetric withUrl(L"Windows", L"search", 4294967295u, L"https://www.tarsek.com/s?q=1");
    d = withUrl.toDictionary();
    EXPECT_EQ(d->GetString("url").ToString(), "https://www.tarsek.com/s?q=1");
    EXPECT_EQ(d->GetString("loadTimeMilliseconds").ToString(), "4294967295") << "unsigned, no sign";
}

TEST(Metric, ACrashMetricNamesTheMessageAndTheSystem) {
    // Unlike the empty URL of a page metric, an empty message is still written, so the key is
    // present with an empty text.
    const OpsClientCrashMetric empty(L"");
    CefRefPtr<CefDictionaryValue> d = empty.toDictionary();
    EXPECT_EQ(empty.name(), L"opsClientCrashException");
    EXPECT_TRUE(d->HasKey("errorMessage"));
    EXPECT_EQ(d->GetString("errorMessage").ToString(), "");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the version open.
    EXPECT_EQ(d->GetString("hardwareVersion").ToString().rfind("win.7.", 0), 0u) << d->GetString("hardwareVersion").ToString();
}

}  // namespace
