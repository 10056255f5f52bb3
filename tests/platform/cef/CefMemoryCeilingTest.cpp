// When the engine reads a process it watches from outside (MemoryCeiling): never later than the
// process could reach its ceiling growing at the fastest rate the bound answers for, and no more
// often than that needs, so that an idle client does not wake for it.
#include <gtest/gtest.h>

#include <cstdint>

#include "cef/engine/browser/MemoryCeiling.h"
#include "cef/engine/browser/MemoryLimits.h"

namespace {

using namespace cef_engine;

constexpr int64_t kMiB = int64_t(1) << 20;

TEST(MemoryCeiling, ReadsAProcessBeforeItCouldReachItsCeilingAndNoSooner) {
    const MemoryLimits limits;
    const struct {
        const char* what;
        int64_t held;
        int64_t ceiling;
    } cases[] = {
        {"a page at rest", 125 * kMiB, limits.webCeilingBytes()},
        {"a page at a tenth of its ceiling", limits.webCeilingBytes() / 10, limits.webCeilingBytes()},
        {"a page at half its ceiling", limits.webCeilingBytes() / 2, limits.webCeilingBytes()},
        {"a network process at rest", 33 * kMiB, limits.networkCeilingBytes()},
        {"no process known yet", -1, limits.networkCeilingBytes()},
        {"a process nearly there", limits.webCeilingBytes() - 5 * kMiB, limits.webCeilingBytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t ms = pollAfterMs(c.held, c.ceiling);
        const int64_t room = c.ceiling - (c.held < 0 ? 0 : c.held);
        // What the process could add by then at the fastest growth stays within its room, or the
        // reading comes at the shortest interval.
        EXPECT_TRUE(ms == kMinCeilingPollMs || ms * (kMaxGrowthBytesPerSecond / 1000) <= room) << ms;
        // And it is not read sooner than a millisecond's growth short of that.
        EXPECT_TRUE(ms == kMinCeilingPollMs || ms == kMaxCeilingPollMs ||
                    (ms + 1) * (kMaxGrowthBytesPerSecond / 1000) > room)
            << ms;
        EXPECT_LE(ms, kMaxCeilingPollMs);
    }
    // At rest a page is read about once a second or less often, not every 200 ms.
    EXPECT_GE(pollAfterMs(125 * kMiB, limits.webCeilingBytes()), 1000);
    // One past its ceiling is read again at once.
    EXPECT_EQ(pollAfterMs(limits.webCeilingBytes() + kMiB, limits.webCeilingBytes()), kMinCeilingPollMs);
}

}  // namespace
