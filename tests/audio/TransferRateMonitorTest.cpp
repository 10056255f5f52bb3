// The sliding window of transfer rates and its smallest sample.
#include <gtest/gtest.h>

#include <vector>

#include "audio/TransferRateMonitor.h"
#include "support/RecordCatcher.h"

namespace {

using Vorlyn::Audio::TransferRateMonitor;

// Adds the samples one by one, so the last one in the list is the newest.
void add(TransferRateMonitor& monitor, const std::vector<uint>& samples) {
    for (uint sample : samples) monitor.addSamples(1, sample);
}

TEST(TransferRateMonitor, ANewMonitorHasWindowThirtyAndNoEstimate) {
    TransferRateMonitor monitor;
    EXPECT_EQ(monitor.objectName(), "TransferRateMonitor");
    EXPECT_EQ(monitor.getWindow(), 30u);
    EXPECT_EQ(monitor.getCurrent(), 0u);
}

TEST(TransferRateMonitor, TheEstimateIsTheSmallestSampleInTheWindow) {
    // In a window of 3, {100, 400, 300, 500} loses 100 and leaves 300 as the smallest, while {100,
    // 400, 100, 500} loses only the first 100. As a signed number 0x80000000 would be negative and
    // beat 7.
    const struct {
        const char* what;
        uint window;
        std::vector<uint> samples;
        uint current;
    } cases[] = {
        {"three samples", 30, {500, 200, 800}, 200},
        {"the only smallest drops out of a full window", 3, {100, 400, 300, 500}, 300},
        {"an equal smallest stays", 3, {100, 400, 100, 500}, 100},
        {"unsigned comparison", 30, {0x80000000u, 7}, 7},
        {"a window of 0 keeps nothing", 0, {5, 6}, 0},
    };
    for (const auto& c : cases) {
        TransferRateMonitor monitor;
        monitor.setWindow(c.window);
        add(monitor, c.samples);
        EXPECT_EQ(monitor.getCurrent(), c.current) << c.what;
    }
}

TEST(TransferRateMonitor, ResizingKeepsTheNewestSamples) {
    TransferRateMonitor monitor;
    add(monitor, {100, 200, 300, 400, 500});  // 500 is the newest
    // Leaves 400 and 500. The next sample then pushes out 400, and the smaller of 500 and 450 is
    // 450.
    monitor.setWindow(2);
    EXPECT_EQ(monitor.getWindow(), 2u);
    EXPECT_EQ(monitor.getCurrent(), 400u);
    monitor.addSamples(1, 450);  // drops 400, the oldest left
    EXPECT_EQ(monitor.getCurrent(), 450u);

    monitor.setWindow(2);  // the same size keeps everything
    EXPECT_EQ(monitor.getCurrent(), 450u);
    // Growing brings back no dropped samples, so 100 to 400 stay gone.
    monitor.setWindow(10);
    EXPECT_EQ(monitor.getCurrent(), 450u);
    monitor.setWindow(0);
    EXPECT_EQ(monitor.getCurrent(), 0u);
    monitor.addSamples(3, 9);
    EXPECT_EQ(monitor.getCurrent(), 0u);
}

TEST(TransferRateMonitor, AnOversizedWindowIsRefusedWithAWarning) {
    TransferRateMonitor monitor;
    add(monitor, {300, 100});
    TestSupport::RecordCatcher records;
    // The first value over the limit and the largest 32-bit one are both refused, which leaves the
    // window and its samples untouched and logs one record per call.
    monitor.setWindow(TransferRateMonitor::kMaxWindow + 1);
    monitor.setWindow(0xFFFFFFFFu);
    EXPECT_EQ(monitor.getWindow(), 30u);
    EXPECT_EQ(monitor.getCurrent(), 100u);
    const auto refused = records.events("windowSizeRefused");
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused.front().level(), 3);
}

TEST(TransferRateMonitor, ResetEmptiesTheWindowButKeepsItsSize) {
    TransferRateMonitor monitor;
    monitor.setWindow(5);
    // Nine samples go into five slots, so the count may exceed the window.
    monitor.addSamples(9, 120000);
    EXPECT_EQ(monitor.getCurrent(), 120000u);
    monitor.resetBuffer();
    EXPECT_EQ(monitor.getCurrent(), 0u);
    EXPECT_EQ(monitor.getWindow(), 5u);
}

TEST(TransferRateMonitor, ManySamplesAtOnceFillTheWindowWithThatValue) {
    TransferRateMonitor monitor;
    add(monitor, {50});
    monitor.addSamples(9, 120000);  // 50 is still in the window of 30
    EXPECT_EQ(monitor.getCurrent(), 50u);
    // Thirty new samples fill all 30 slots and push out the 50.
    monitor.addSamples(30, 120000);
    EXPECT_EQ(monitor.getCurrent(), 120000u);
    // A count of 0 adds nothing; otherwise 1 would become the smallest.
    monitor.addSamples(0, 1);
    EXPECT_EQ(monitor.getCurrent(), 120000u);
}

}  // namespace
