// When the engine reads a process it watches from outside (MemoryCeiling): never later than the
// process could reach its ceiling growing at the fastest rate the bound answers for, and no more
// often than that needs, so that an idle client does not wake for it.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "cef/engine/browser/MemoryCeiling.h"
#include "cef/engine/browser/MemoryLimits.h"
#include "cef/engine/runtime/ProcessFacts.h"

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

// Turns GLib's default loop until `done` or a minute has passed; false on the latter.
bool turnUntil(const std::function<bool()>& done) {
    bool late = false;
    const guint deadline = g_timeout_add_seconds(60, [](gpointer late) -> gboolean {
        *static_cast<bool*>(late) = true;
        return G_SOURCE_REMOVE;
    }, &late);
    while (!done() && !late) g_main_context_iteration(nullptr, TRUE);
    if (!late) g_source_remove(deadline);
    return !late;
}

// Two watches, one near its ceiling and one far below: the far one is read at the near one's wakes,
// not at wakes of its own, so that an idle client wakes once for all its processes.
TEST(MemoryCeiling, ReadsEveryWatchAtTheWakeTheSoonestNeeds) {
    const long self = getpid();
    const int64_t held = anonymousBytes(self);
    ASSERT_GT(held, 0);
    int nearReads = 0;
    int farReads = 0;
    // The near one has less room than the shortest interval's growth; the far one more than the
    // longest's.
    MemoryCeiling near([&] { ++nearReads; return self; }, held + 4 * (int64_t(1) << 20), [] {});
    MemoryCeiling far([&] { ++farReads; return self; }, held + 64 * (int64_t(1) << 30), [] {});
    ASSERT_TRUE(turnUntil([&] { return nearReads >= 10; }));
    EXPECT_EQ(farReads, nearReads);
}

// A watch told its process is past its ceiling may end itself and others with their owners there
// and then: a watch ended so is not told, nor read again.
TEST(MemoryCeiling, TellsOnlyWatchesThatStillExist) {
    const long self = getpid();
    int told = 0;
    std::unique_ptr<MemoryCeiling> first;
    std::unique_ptr<MemoryCeiling> second;
    auto endBoth = [&] {
        ++told;
        first.reset();
        second.reset();
    };
    // Each watch holds only a way to the ending, which outlives them.
    first.reset(new MemoryCeiling([self] { return self; }, 0, [&endBoth] { endBoth(); }));
    second.reset(new MemoryCeiling([self] { return self; }, 0, [&endBoth] { endBoth(); }));
    ASSERT_TRUE(turnUntil([&] { return told > 0; }));
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
}

}  // namespace
