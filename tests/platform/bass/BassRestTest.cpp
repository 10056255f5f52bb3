// The output's rest after the last play, on a recording output and a clock the test moves: the
// output rests once nothing has played for the mixer's delay, the next play starts it again before
// its first block, so nothing of its start is lost, a device that will not start again is opened
// afresh, and while a device is away what plays holds its place. Then on a real sound server: the
// stream is corked and the sink idles after the last play, the next play runs again, and a restart
// of the server is waited out.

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
    size_t failFrom = SIZE_MAX;   // it goes (as failWrites and refuseOpen) once it took this many samples
    size_t taken = 0;             // samples taken since the first sound

    void add(const std::string& step) {
        std::lock_guard<std::mutex> lock(mutex);
        if (step != "write" || steps.empty() || steps.back() != "write") steps.push_back(step);
        if (step == "resume") runs.emplace_back();
    }
    std::vector<std::string> stepsNow() {
        std::lock_guard<std::mutex> lock(mutex);
        return steps;
    }
    long opens() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::count(steps.begin(), steps.end(), "open");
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
            if (record_->failWrites || record_->taken >= record_->failFrom) return false;
        }
        record_->add("write");
        {
            std::lock_guard<std::mutex> lock(record_->mutex);
            record_->runs.back().insert(record_->runs.back().end(), samples, samples + frames * 2);
            if (record_->taken > 0 || std::any_of(samples, samples + frames * 2, [](int16_t s) { return s != 0; }))
                record_->taken += frames * 2;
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

    unsigned waits() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return waits_;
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

// The frames of stereo `samples` that are not silent: where a loaded machine's decoding fell behind
// the output, the mixer fills the block with silence, which says nothing of what was skipped.
std::vector<int16_t> soundingFrames(const std::vector<int16_t>& samples) {
    std::vector<int16_t> sounding;
    for (size_t i = 0; i + 1 < samples.size(); i += 2)
        if (samples[i] != 0 || samples[i + 1] != 0) sounding.insert(sounding.end(), {samples[i], samples[i + 1]});
    return sounding;
}

// Opens the recording device, unless the record says that it is not there.
bass::OutputFactory recordingDevice(const std::shared_ptr<OutputRecord>& record) {
    return [record](uint32_t rate) -> std::unique_ptr<bass::AudioOutput> {
        record->add("open");
        std::lock_guard<std::mutex> lock(record->mutex);
        if (record->refuseOpen || record->taken >= record->failFrom) return nullptr;
        return std::make_unique<RecordingOutput>(rate, record);
    };
}

// The library initialised afresh on the recording device, its rest and tries timed by `clock`.
bool initOnRecordingDevice(const std::shared_ptr<OutputRecord>& record, const std::shared_ptr<bass::MixerClock>& clock) {
    BASS_Free();
    bass::control::useOutput(recordingDevice(record));
    bass::control::setMixerClock(clock);
    return BASS_Init(-1, 44100, 0, nullptr, nullptr);
}

// The layer's log lines, its debug lines among them, from any thread.
class LogLines {
public:
    LogLines() {
        const auto keep = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        };
        bass::control::setLogSink(keep);
        bass::control::setDebugLogSink(keep);
    }
    ~LogLines() {
        bass::control::setLogSink(nullptr);
        bass::control::setDebugLogSink(nullptr);
    }
    bool has(const std::string& line) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }
    size_t countStarting(const std::string& start) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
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
        LogLines log;
        ASSERT_TRUE(initOnRecordingDevice(record, clock)) << BASS_ErrorGetCode();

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

// A device that fails while something plays is tried again at once when it had run for a while,
// then no more often than the mixer's interval (the mixer holds meanwhile, woken by nothing but
// the clock and a play), and taken back once it opens.
TEST_F(OutputRest, ADeviceLostWhilePlayingIsTriedAgainAtABoundedRateAndTakenBack) {
    auto record = std::make_shared<OutputRecord>();
    auto clock = std::make_shared<ManualClock>();
    bass::control::setClockScale(1);
    ASSERT_TRUE(initOnRecordingDevice(record, clock)) << BASS_ErrorGetCode();
    const HSTREAM h = BASS_StreamCreateFile(0, longTone().c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    ASSERT_TRUE(BassTest::waitUntil([&] { return record->stepsNow() == std::vector<std::string>{"open", "write"}; }));
    clock->advance(bass::Mixer::kRetryEvery);
    const auto noDevice = [] {
        BASS_INFO info{};
        return BASS_GetInfo(&info) && info.nullOutput == 1;
    };
    const unsigned waits = clock->waits();
    {
        std::lock_guard<std::mutex> lock(record->mutex);
        record->failWrites = true;
        record->refuseOpen = true;
    }
    ASSERT_TRUE(BassTest::waitUntil([&] { return record->opens() == 2; })) << "tried again at once";
    EXPECT_TRUE(noDevice());
    ASSERT_TRUE(clock->waitForWait(waits + 1)) << "holding until the next try";
    clock->advance(bass::Mixer::kRetryEvery - 1ms);
    EXPECT_EQ(record->opens(), 2) << "not before the interval";
    clock->advance(1ms);
    ASSERT_TRUE(BassTest::waitUntil([&] { return record->opens() == 3; })) << "once the interval has passed";
    ASSERT_TRUE(clock->waitForWait(waits + 2)) << "holding until the next try";

    {
        std::lock_guard<std::mutex> lock(record->mutex);
        record->failWrites = false;
        record->refuseOpen = false;
    }
    clock->advance(bass::Mixer::kRetryEvery);
    ASSERT_TRUE(BassTest::waitUntil([&] { return record->opens() == 4 && record->stepsNow().back() == "write"; }))
        << "the device is back";
    EXPECT_FALSE(noDevice());
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
    BASS_StreamFree(h);
}

// What plays holds its place while no device takes the sound, as a desktop player does, and goes on
// from there once one does: the device gets the whole tone, nothing skipped or played twice; the
// position stands meanwhile and the end is not told before it is heard. The device goes once it has
// taken half a second of the tone, the same at any pace.
TEST_F(OutputRest, WhatPlaysHoldsItsPlaceWhileNoDeviceTakesItAndGoesOnFromThere) {
    auto record = std::make_shared<OutputRecord>();
    record->failFrom = 44100;
    auto clock = std::make_shared<ManualClock>();
    ASSERT_TRUE(initOnRecordingDevice(record, clock)) << BASS_ErrorGetCode();
    SyncLog& end = syncLog();
    const HSTREAM h = BASS_StreamCreateFile(0, fixture("tone.wav").c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, &SyncLog::proc, &end), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, 0)) << BASS_ErrorGetCode();
    ASSERT_TRUE(clock->waitForWait(1)) << "the device went, and the mixer holds";
    const QWORD held = BASS_ChannelGetPosition(h, BASS_POS_BYTE);
    EXPECT_GT(held, 0u) << "played on the device until it went";
    // Any number of tries that find no device.
    for (unsigned i = 1; i <= 3; ++i) {
        clock->advance(bass::Mixer::kRetryEvery);
        ASSERT_TRUE(BassTest::waitUntil([&] { return record->opens() == 1 + i; })) << "try " << i;
        ASSERT_TRUE(clock->waitForWait(1 + i)) << "holding after try " << i;
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), held) << "the position stands";
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING) << "it still plays";
        EXPECT_EQ(end.count(), 0u) << "no end before the tone was heard";
    }

    {
        std::lock_guard<std::mutex> lock(record->mutex);
        record->failFrom = SIZE_MAX;
    }
    clock->advance(bass::Mixer::kRetryEvery);
    ASSERT_TRUE(end.waitFor(1)) << "the END, once the device is back";
    const HSTREAM decoder = BASS_StreamCreateFile(0, fixture("tone.wav").c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(decoder, 0u) << BASS_ErrorGetCode();
    std::lock_guard<std::mutex> lock(record->mutex);
    ASSERT_EQ(record->runs.size(), 1u);
    const std::vector<int16_t> heard = soundingFrames(record->runs[0]);
    const std::vector<int16_t> tone = soundingFrames(BassTest::decodeAll(decoder));
    ASSERT_EQ(heard.size(), tone.size()) << "frames missing: " << (int64_t(tone.size()) - int64_t(heard.size())) / 2;
    EXPECT_TRUE(heard == tone) << "the tone in its order";
    BASS_StreamFree(decoder);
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
// and what was playing when it went holds its position while the server is away, through the
// tries that find no device, and goes on from there on the server again.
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
        const auto noDevice = [] {
            BASS_INFO info{};
            return BASS_GetInfo(&info) && info.nullOutput == 1;
        };

        SyncLog end;
        const HSTREAM h = BASS_StreamCreateFile(0, (c.resting ? fixture("tone.wav") : longTone()).c_str(), 0, 0, 0);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        const auto position = [&] { return BASS_ChannelGetPosition(h, BASS_POS_BYTE); };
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
        }
        QWORD held = 0;
        if (!c.resting) {
            ASSERT_TRUE(BassTest::waitUntil(noDevice)) << "the device is lost";
            held = position();
            // Two, so the mixer waited out an interval between them.
            const size_t tries = log.countStarting("no audio output: ");
            ASSERT_TRUE(BassTest::waitUntil([&] { return log.countStarting("no audio output: ") >= tries + 2; },
                                            2 * bass::Mixer::kRetryEvery + BassTest::kDeadline))
                << "tries that find no device";
            EXPECT_EQ(position(), held) << "the position stands while the server is away";
            EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
        }

        ASSERT_TRUE(server.start()) << server.problem();
        if (c.resting) ASSERT_TRUE(BASS_ChannelPlay(h, 1)) << BASS_ErrorGetCode();
        EXPECT_TRUE(BassTest::waitUntil(onTheServer)) << "played on the server again";
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
        if (!c.resting) {
            EXPECT_TRUE(BassTest::waitUntil([&] { return position() > held; })) << "going on from where it stood";
            EXPECT_EQ(end.count(), 0u);
        }
        BASS_StreamFree(h);
        bass::control::reset();
    }
}

}  // namespace
