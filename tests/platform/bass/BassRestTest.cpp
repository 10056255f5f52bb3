// The output's rest after the last play, on a recording output and a clock the test moves: the
// output rests once nothing has played for the mixer's delay, the next play starts it again before
// its first block, so nothing of its start is lost, and a device that will not start again gives
// way to the null output. Then on a real sound server: the stream is corked and the sink idles
// after the last play, and the next play runs again.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BassTestSupport.h"
#include "PulseServer.h"
#include "bass/Mixer.h"
#include "bass/NullOutput.h"

namespace {

using namespace std::chrono_literals;
using BassTest::BassFixture;
using BassTest::fixture;
using BassTest::SyncLog;

// What the output was asked to do, in order (writes in a row count once), and the samples written
// between two resumptions.
struct OutputRecord {
    std::mutex mutex;
    std::vector<std::string> steps;
    std::vector<std::vector<int16_t>> runs{1};
    bool refuseResume = false;

    void add(const std::string& step) {
        std::lock_guard<std::mutex> lock(mutex);
        if (step != "write" || steps.empty() || steps.back() != "write") steps.push_back(step);
        if (step == "resume") runs.emplace_back();
    }
    std::vector<std::string> stepsNow() {
        std::lock_guard<std::mutex> lock(mutex);
        return steps;
    }
};

// A device that keeps the null output's pace and records what it was asked.
class RecordingOutput : public bass::AudioOutput {
public:
    RecordingOutput(uint32_t rate, std::shared_ptr<OutputRecord> record) : pace_(rate), record_(std::move(record)) {}
    uint32_t rate() const override { return pace_.rate(); }
    uint32_t latencyMs() const override { return pace_.latencyMs(); }
    bool isNull() const override { return false; }
    bool write(const int16_t* samples, size_t frames) override {
        record_->add("write");
        {
            std::lock_guard<std::mutex> lock(record_->mutex);
            record_->runs.back().insert(record_->runs.back().end(), samples, samples + frames * 2);
        }
        return pace_.write(samples, frames);
    }
    void rest() override { record_->add("rest"); }
    bool resume() override {
        record_->add("resume");
        std::lock_guard<std::mutex> lock(record_->mutex);
        return !record_->refuseResume && pace_.resume();
    }

private:
    bass::NullOutput pace_;
    std::shared_ptr<OutputRecord> record_;
};

// Moves only when the test moves it. The mixer waits on it with its own lock, which a move takes,
// so the mixer sees every move.
class ManualClock : public bass::MixerClock {
public:
    TimePoint now() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return now_;
    }
    bool waitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, TimePoint until,
                   const std::function<bool()>& ready) override {
        {
            std::lock_guard<std::mutex> own(mutex_);
            waiter_ = {&wake, lock.mutex()};
            ++waits_;
        }
        changed_.notify_all();
        wake.wait(lock, [&] { return ready() || now() >= until; });
        std::lock_guard<std::mutex> own(mutex_);
        waiter_ = {};
        return ready();
    }

    // Waits until the mixer has begun its `n`th wait.
    bool waitForWait(unsigned n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, BassTest::kDeadline, [&] { return waits_ >= n; });
    }
    void advance(std::chrono::milliseconds by) {
        Waiter waiter;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            waiter = waiter_;
        }
        if (!waiter.mutex) {
            std::lock_guard<std::mutex> lock(mutex_);
            now_ += by;
            return;
        }
        {
            std::lock_guard<std::mutex> mixer(*waiter.mutex);
            std::lock_guard<std::mutex> lock(mutex_);
            now_ += by;
        }
        waiter.wake->notify_all();
    }

private:
    struct Waiter {
        std::condition_variable* wake = nullptr;
        std::mutex* mutex = nullptr;
    };
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    TimePoint now_;
    Waiter waiter_;
    unsigned waits_ = 0;
};

// The samples of a run from its first sound on (a block may be mixed before the channel's first
// samples are decoded), at most `count`.
std::vector<int16_t> startOf(const std::vector<int16_t>& run, size_t count) {
    auto first = std::find_if(run.begin(), run.end(), [](int16_t s) { return s != 0; });
    first -= (first - run.begin()) % 2;
    return std::vector<int16_t>(first, first + std::min<ptrdiff_t>(count, run.end() - first));
}

class OutputRest : public BassFixture {};

TEST_F(OutputRest, TheOutputRestsAfterTheDelayAndTheNextPlayStartsItWithNothingLost) {
    const struct {
        const char* name;
        std::chrono::milliseconds silence;  // between the end of the first play and the second
        bool refuseResume;
        std::vector<std::string> steps;
    } cases[] = {
        {"a gap shorter than the delay", bass::Mixer::kRestAfter - 1ms, false, {"write", "resume", "write"}},
        {"a gap of the delay", bass::Mixer::kRestAfter, false, {"write", "rest", "resume", "write"}},
        {"a device that will not start again", bass::Mixer::kRestAfter, true, {"write", "rest", "resume"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = std::make_shared<OutputRecord>();
        record->refuseResume = c.refuseResume;
        auto clock = std::make_shared<ManualClock>();
        BASS_Free();
        bass::control::useOutput([record](uint32_t rate) { return std::make_unique<RecordingOutput>(rate, record); });
        bass::control::setMixerClock(clock);
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();

        SyncLog& end = syncLog();
        const HSTREAM h = BASS_StreamCreateFile(0, fixture("tone.wav").c_str(), 0, 0, 0);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, &SyncLog::proc, &end), 0u);
        ASSERT_TRUE(BASS_ChannelPlay(h, 0));
        ASSERT_TRUE(end.waitFor(1)) << "the first END";
        ASSERT_TRUE(clock->waitForWait(1)) << "the mixer waits for the next play";
        EXPECT_EQ(record->stepsNow(), std::vector<std::string>{"write"}) << "the output runs on after the end";

        clock->advance(c.silence - 1ms);
        EXPECT_EQ(record->stepsNow(), std::vector<std::string>{"write"}) << "not yet resting";
        clock->advance(1ms);
        if (c.silence >= bass::Mixer::kRestAfter)
            ASSERT_TRUE(BassTest::waitUntil([&] { return record->stepsNow().back() == "rest"; })) << "resting";

        ASSERT_TRUE(BASS_ChannelPlay(h, 1)) << BASS_ErrorGetCode();
        ASSERT_TRUE(end.waitFor(2)) << "the second END, on the device or in its place";
        EXPECT_EQ(record->stepsNow(), c.steps);
        BASS_INFO info{};
        ASSERT_TRUE(BASS_GetInfo(&info));
        EXPECT_EQ(info.nullOutput, c.refuseResume ? 1u : 0u);
        if (c.refuseResume) {
            EXPECT_FALSE(BASS_ChannelPlay(h, 1)) << "the device counts as lost";
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_BUFLOST);
            continue;
        }
        std::lock_guard<std::mutex> lock(record->mutex);
        ASSERT_EQ(record->runs.size(), 2u);
        const std::vector<int16_t> first = startOf(record->runs[0], 4410);
        ASSERT_EQ(first.size(), 4410u) << "50 ms of the tone";
        EXPECT_EQ(startOf(record->runs[1], 4410), first) << "the second play's start reached the device whole";
        BASS_StreamFree(h);
    }
}

// As a person's desktop sees it: PortAudio's default device, ALSA's pulse plugin, a sound server with
// a null sink that suspends it after a second of idleness.
TEST(OutputRestOnASoundServer, AfterTheLastPlayTheStreamIsCorkedAndTheSinkIdlesAndTheNextPlayRuns) {
    PulseServer server;
    ASSERT_TRUE(server.up()) << server.problem();
    bass::control::reset();
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    const auto running = [&] {
        const PulseServer::State s = server.state();
        return s.sink == "RUNNING" && s.corked == std::vector<std::string>{"no"};
    };
    const auto resting = [&] {
        const PulseServer::State s = server.state();
        const bool corked = std::all_of(s.corked.begin(), s.corked.end(), [](const std::string& c) { return c == "yes"; });
        return (s.sink == "IDLE" || s.sink == "SUSPENDED") && corked;
    };
    EXPECT_TRUE(resting()) << "nothing plays before the first play";

    SyncLog end;
    const HSTREAM h = BASS_StreamCreateFile(0, fixture("tone.wav").c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, &SyncLog::proc, &end), 0u);
    for (const char* play : {"the first play", "the next play"}) {
        SCOPED_TRACE(play);
        ASSERT_TRUE(BASS_ChannelPlay(h, 1)) << BASS_ErrorGetCode();
        EXPECT_TRUE(BassTest::waitUntil(running)) << "the tone plays on the sink";
        BASS_INFO info{};
        ASSERT_TRUE(BASS_GetInfo(&info));
        ASSERT_EQ(info.nullOutput, 0u) << "played on the server";
        const size_t ends = end.count();
        ASSERT_TRUE(end.waitFor(ends + 1)) << "the END";
        EXPECT_TRUE(BassTest::waitUntil(resting, bass::Mixer::kRestAfter + BassTest::kDeadline))
            << "the sink idles after the tone";
    }
    BASS_StreamFree(h);
    bass::control::reset();
}

}  // namespace
