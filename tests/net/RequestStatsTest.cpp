// Status names and the statistics of one transfer, on a hand-moved clock.
#include <gtest/gtest.h>

#include "net/HTTPStatus.h"
#include "net/UrlRequestStats.h"

namespace {

using namespace Vorlyn;

constexpr int64_t kMs = 1000000;  // nanoseconds

TEST(HTTPStatus, NumbersMapToMembersAndMembersToNames) {
    const struct {
        int number;
        const wchar_t* name;
    } cases[] = {
        {200, L"OK"}, {0, L"NONE"}, {404, L"NOT_FOUND"}, {206, L"PARTIAL_CONTENT"}, {307, L"TEMPORARY_REDIRECT"},
        {505, L"HTTP_VERSION_NOT_SUPPORTED"}, {306, L"UNKNOWN"}, {418, L"UNKNOWN"}, {-1, L"UNKNOWN"}, {999, L"UNKNOWN"},
    };
    for (const auto& c : cases) EXPECT_EQ(HTTPStatus::toString(HTTPStatus::fromInt(c.number)), c.name) << c.number;
    EXPECT_EQ(HTTPStatus::toString(static_cast<HTTPStatus::Code>(418)), L"UKNOWN_418");
    EXPECT_EQ(HTTPStatus::toQString(HTTPStatus::NOT_FOUND), "NOT_FOUND");
}

TEST(UrlRequestStats, DurationLatencyAndBandwidth) {
    int64_t now = 5 * kMs;
    UrlRequestStats stats([&] { return now; });
    EXPECT_EQ(stats.latency(), 0);
    EXPECT_EQ(stats.bandwidth(), 0);  // no time has passed
    stats.addBytes(0);
    now += 30 * kMs;
    EXPECT_EQ(stats.latency(), 0);  // a zero count marks no first byte
    EXPECT_EQ(stats.duration(), 30);  // grows while not ended
    stats.addBytes(2000);
    now += 1970 * kMs;
    stats.addBytes(3000);  // the first byte stays where it was
    stats.markEnd();
    now += 5000 * kMs;
    EXPECT_EQ(stats.latency(), 30);
    EXPECT_EQ(stats.duration(), 2000);  // fixed once ended
    EXPECT_EQ(stats.totalBytes(), 5000u);
    EXPECT_EQ(stats.bandwidth(), 2500);

    stats.restart();
    EXPECT_EQ(stats.totalBytes(), 0u);
    now += 100 * kMs;
    EXPECT_EQ(stats.duration(), 100);  // not ended again
}

}  // namespace
