// The output's rest after the last play, on a recording output and a clock the test moves: the
// output rests once nothing has played for the mixer's delay, the next play starts it again before
// its first block, so nothing of its start is lost, and a device that will not start again gives
// way to the null output. Then on a real sound server: the stream is corked and the sink idles
// after the last play, and the next play runs again.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BassTestSupport.h"
#include "PulseServer.h"
#include "ToneFile.h"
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
    bool refuseOpen = false;   // the device is not there
    bool failWrites = false;   // the device has gone while it plays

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
        {
            std::lock_guard<std::mutex> lock(record_->mutex);
            if (record_->failWrites) return false;
        }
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

// Opens the recording device, unless the record says that it is not there.
bass::OutputFactory recordingDevice(const std::shared_ptr<OutputRecord>& record) {
    return [record](uint32_t rate) -> std::unique_ptr<bass::AudioOutput> {
        record->add("open");
        std::lock_guard<std::mutex> lock(record->mutex);
        if (record->refuseOpen) return nullptr;
        return std::make_unique<RecordingOutput>(rate, record);
    };
}

// The layer's log lines, from any thread.
class LogLines {
public:
    LogLines() {
        bass::control::setLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogLines() { bass::control::setLogSink(nullptr); }
    bool has(const std::string& line) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A tone long enough to play on while a test takes the device away and gives it back; made once,
// removed when the tests end.
std::string longTone() {
    static const struct File {
        File() : path(testing::TempDir() + "tarsek-long-tone-" + std::to_string(getpid()) + ".wav") {
            EXPECT_EQ(ToneFile::write(path, {"wav", "pcm_s16le", 44100, 2, 120.0, 0}), "");
        }
        ~File() { std::remove(path.c_str()); }
        const std::string path;
    } file;
    return file.path;
}

class OutputRest : public BassFixture {};

TEST_F(OutputRest, TheOutputRestsAfterTheDelayAndTheNextPlayStartsItWithNothingLost) {
    const struct {
        const char* name;
        std::chrono::milliseconds silence;  // between the end of the first play and the second
        bool refuseResume;
        bool refuseOpen;   // at the second play; the device is back for a third
        std::vector<std::string> steps;
    } cases[] = {
        {"a gap shorter than the delay", bass::Mixer::kRestAfter - 1ms, false, false, {"open", "write", "resume", "write"}},
        {"a gap of the delay", bass::Mixer::kRestAfter, false, false, {"open", "write", "rest", "resume", "write"}},
        {"a device that will not start again", bass::Mixer::kRestAfter, true, false,
         {"open", "write", "rest", "resume", "open", "write"}},
        {"a device that is gone and comes back", bass::Mixer::kRestAfter, true, true,
         {"open", "write", "rest", "resume", "open", "open", "write"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = std::make_shared<OutputRecord>();
        record->refuseResume = c.refuseResume;
        auto clock = std::make_shared<ManualClock>();
        BASS_Free();
        LogLines log;
        bass::control::useOutput(recordingDevice(record));
        bass::control::setMixerClock(clock);
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();

        SyncLog& end = syncLog();
        const HSTREAM h = BASS_StreamCreateFile(0, fixture("tone.wav").c_str(), 0, 0, 0);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, &SyncLog::proc, &end), 0u);
        ASSERT_TRUE(BASS_ChannelPlay(h, 0));
        ASSERT_TRUE(end.waitFor(1)) << "the first END";
        ASSERT_TRUE(clock->waitForWait(1)) << "the mixer waits for the next play";
        EXPECT_EQ(record->stepsNow(), (std::vector<std::string>{"open", "write"})) << "the output runs on after the end";

        clock->advance(c.silence - 1ms);
        EXPECT_EQ(record->stepsNow(), (std::vector<std::string>{"open", "write"})) << "not yet resting";
        clock->advance(1ms);
        if (c.silence >= bass::Mixer::kRestAfter)
            ASSERT_TRUE(BassTest::waitUntil([&] { return record->stepsNow().back() == "rest"; })) << "resting";

        if (c.refuseOpen) {
            {
                std::lock_guard<std::mutex> lock(record->mutex);
                record->refuseOpen = true;
            }
            EXPECT_FALSE(BASS_ChannelPlay(h, 1)) << "no device to play on";
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_BUFLOST);
            EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
            EXPECT_TRUE(log.has("no audio output: the stand-in device is gone")) << "says why";
            std::lock_guard<std::mutex> lock(record->mutex);
            record->refuseOpen = false;
        }
        ASSERT_TRUE(BASS_ChannelPlay(h, 1)) << BASS_ErrorGetCode();
        ASSERT_TRUE(end.waitFor(2)) << "the second END";
        EXPECT_EQ(record->stepsNow(), c.steps);
        BASS_INFO info{};
        ASSERT_TRUE(BASS_GetInfo(&info));
        EXPECT_EQ(info.nullOutput, 0u) << "played on the device";
        std::lock_guard<std::mutex> lock(record->mutex);
        ASSERT_EQ(record->runs.size(), 2u);
        const std::vector<int16_t> first = startOf(record->runs[0], 4410);
        ASSERT_EQ(first.size(), 4410u) << "50 ms of the tone";
        EXPECT_EQ(startOf(record->runs[1], 4410), first) << "the second play's start reached the device whole";
        BASS_StreamFree(h);
    }
}

// A device that fails while something plays gives way to the null output, so the position goes on;
// it is tried again at once when it had run for a while, then no more often than the mixer's
// interval, and taken back once it opens.
TEST_F(OutputRest, ADeviceLostWhilePlayingIsTriedAgainAtABoundedRateAndTakenBack) {
    auto record = std::make_shared<OutputRecord>();
    auto clock = std::make_shared<ManualClock>();
    BASS_Free();
    bass::control::setClockScale(1);
    bass::control::useOutput(recordingDevice(record));
    bass::control::setMixerClock(clock);
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    const HSTREAM h = BASS_StreamCreateFile(0, longTone().c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    ASSERT_TRUE(BassTest::waitUntil([&] { return record->stepsNow() == std::vector<std::string>{"open", "write"}; }));
    clock->advance(bass::Mixer::kRetryEvery);
    const auto opens = [&] {
        const std::vector<std::string> steps = record->stepsNow();
        return std::count(steps.begin(), steps.end(), "open");
    };
    const auto position = [&] { return BASS_ChannelGetPosition(h, BASS_POS_BYTE); };
    const auto onTheNullOutput = [] {
        BASS_INFO info{};
        return BASS_GetInfo(&info) && info.nullOutput == 1;
    };
    {
        std::lock_guard<std::mutex> lock(record->mutex);
        record->failWrites = true;
        record->refuseOpen = true;
    }
    ASSERT_TRUE(BassTest::waitUntil([&] { return opens() == 2; })) << "tried again at once";
    EXPECT_TRUE(onTheNullOutput());
    // Half a second of playing on the null output: fifty blocks, each a chance to try too soon.
    const QWORD from = position();
    ASSERT_TRUE(BassTest::waitUntil([&] { return position() > from + BASS_ChannelSeconds2Bytes(h, 0.5); }))
        << "the position goes on";
    EXPECT_EQ(opens(), 2) << "not before the interval";
    clock->advance(bass::Mixer::kRetryEvery - 1ms);
    const QWORD later = position();
    ASSERT_TRUE(BassTest::waitUntil([&] { return position() > later + BASS_ChannelSeconds2Bytes(h, 0.1); }));
    EXPECT_EQ(opens(), 2) << "not before the interval";
    clock->advance(1ms);
    ASSERT_TRUE(BassTest::waitUntil([&] { return opens() == 3; })) << "once the interval has passed";

    {
        std::lock_guard<std::mutex> lock(record->mutex);
        record->failWrites = false;
        record->refuseOpen = false;
    }
    clock->advance(bass::Mixer::kRetryEvery);
    ASSERT_TRUE(BassTest::waitUntil([&] { return opens() == 4 && record->stepsNow().back() == "write"; }))
        << "the device is back";
    EXPECT_FALSE(onTheNullOutput());
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
    BASS_StreamFree(h);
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

// A desktop's sound card beside its sound server: ALSA's configuration in a home of its own names
// a device that opens whether the server is there or not (it takes the samples and drops them).
// While the server is away, that card is PortAudio's default output. The process's home is
// restored afterwards.
class HomeWithASoundCard {
public:
    HomeWithASoundCard() : saved_(getenv("HOME") ? getenv("HOME") : "") {
        char folder[] = "/tmp/tarsek-card-XXXXXX";
        if (!mkdtemp(folder)) return;
        folder_ = folder;
        std::ofstream(folder_ + "/.asoundrc") << "pcm.tarsekcard {\n"
                                                 "    type null\n"
                                                 "    hint { show on description \"the desktop's sound card\" }\n"
                                                 "}\n";
        setenv("HOME", folder_.c_str(), 1);
    }
    ~HomeWithASoundCard() {
        setenv("HOME", saved_.c_str(), 1);
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::string saved_;
    std::string folder_;
};

// A sound server goes away for ordinary reasons (an update, a crash, a restart by hand) and comes
// back. A play while it is away finds no device and says so, and takes nothing else, such as the
// sound card the server has let go of and needs back; once it is back, a play plays on it again,
// and what was playing when it went plays on through the null output (its position going on) and
// moves to it again.
TEST(OutputOnARestartedSoundServer, SoundComesBackOnceTheServerIsBack) {
    const struct {
        const char* name;
        bool resting;   // the server goes after the output rests; else while it plays
    } cases[] = {{"while the output rests", true}, {"while it plays", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HomeWithASoundCard card;
        PulseServer server;
        ASSERT_TRUE(server.up()) << server.problem();
        bass::control::reset();
        LogLines log;
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
        const auto onTheServer = [&] {
            BASS_INFO info{};
            const PulseServer::State s = server.state();
            return BASS_GetInfo(&info) && info.nullOutput == 0 && s.sink == "RUNNING" &&
                   s.corked == std::vector<std::string>{"no"};
        };
        const auto onTheNullOutput = [] {
            BASS_INFO info{};
            return BASS_GetInfo(&info) && info.nullOutput == 1;
        };

        SyncLog end;
        const HSTREAM h = BASS_StreamCreateFile(0, (c.resting ? fixture("tone.wav") : longTone()).c_str(), 0, 0, 0);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, &SyncLog::proc, &end), 0u);
        ASSERT_TRUE(BASS_ChannelPlay(h, 0)) << BASS_ErrorGetCode();
        ASSERT_TRUE(BassTest::waitUntil(onTheServer)) << "the tone plays on the sink";
        if (c.resting) {
            ASSERT_TRUE(end.waitFor(1)) << "the END";
            ASSERT_TRUE(BassTest::waitUntil([&] { return server.state().corked == std::vector<std::string>{"yes"}; },
                                            bass::Mixer::kRestAfter + BassTest::kDeadline))
                << "resting";
        }

        server.crash();
        if (c.resting) {
            EXPECT_FALSE(BASS_ChannelPlay(h, 1)) << "nothing to play on";
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_BUFLOST);
            EXPECT_TRUE(log.has("no audio output: no device \"default\"")) << "says why";
        } else {
            ASSERT_TRUE(BassTest::waitUntil(onTheNullOutput)) << "the null output takes over";
            const QWORD at = BASS_ChannelGetPosition(h, BASS_POS_BYTE);
            EXPECT_TRUE(BassTest::waitUntil([&] { return BASS_ChannelGetPosition(h, BASS_POS_BYTE) > at; }))
                << "the position goes on";
        }

        ASSERT_TRUE(server.start()) << server.problem();
        if (c.resting) ASSERT_TRUE(BASS_ChannelPlay(h, 1)) << BASS_ErrorGetCode();
        EXPECT_TRUE(BassTest::waitUntil(onTheServer)) << "played on the server again";
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
        BASS_StreamFree(h);
        bass::control::reset();
    }
}

}  // namespace
