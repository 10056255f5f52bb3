// Playing channels on the null output: states, ends, positions, volume on the tap, the output's
// pace, syncs, and freeing while callbacks run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <set>
#include <thread>

#include "BassTestSupport.h"

namespace {

using namespace std::chrono_literals;
using BassTest::BassFixture;
using BassTest::fixture;
using BassTest::SyncLog;
using BassTest::waitUntil;

// Each test works through plain BASS handles, which these two helpers open and read.
class Playback : public BassFixture {
protected:
    // Offset and length are both 0, so the whole file is the stream. Without flags the result is a
    // playing channel; BASS_STREAM_DECODE makes one that is only pulled from.
    HSTREAM open(const char* name, DWORD flags = 0) { return BASS_StreamCreateFile(0, fixture(name).c_str(), 0, 0, flags); }
    static double seconds(HSTREAM h) { return BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h, BASS_POS_BYTE)); }
};

// Walks one channel through each state in turn, checking the error code straight after each
// refused call, before another call can replace it.
TEST_F(Playback, StatesFollowPlayPauseAndStop) {
    bass::control::setClockScale(1.0);   // the tone outlasts the checks
    HSTREAM h = open("tone.mp3");
    ASSERT_NE(h, 0u);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    // Pause needs a channel that is playing: it is refused here before the first play, and again
    // below when the channel is already paused, both times with NOPLAY.
    EXPECT_FALSE(BASS_ChannelPause(h));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOPLAY);
    EXPECT_TRUE(BASS_ChannelPlay(h, 0));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
    EXPECT_TRUE(BASS_ChannelPlay(h, 0)) << "already playing";
    EXPECT_TRUE(BASS_ChannelPause(h));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);
    EXPECT_FALSE(BASS_ChannelPause(h));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOPLAY);
    EXPECT_TRUE(BASS_ChannelStop(h));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    EXPECT_TRUE(BASS_ChannelStop(h)) << "Stop succeeds on any live channel";

    HSTREAM decode = open("tone.mp3", BASS_STREAM_DECODE);
    EXPECT_FALSE(BASS_ChannelPlay(decode, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
    EXPECT_FALSE(BASS_ChannelPause(decode));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
    EXPECT_TRUE(BASS_ChannelStop(decode));
    // h is stopped by now, yet still refused: what counts is that it was opened without
    // BASS_STREAM_DECODE. The failure value is a DWORD with all bits set, not 0, as 0 could be a
    // count of bytes.
    EXPECT_EQ(BASS_ChannelGetData(h, nullptr, 100), 0xFFFFFFFFu) << "a playing channel hands out no data";
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);

    ASSERT_TRUE(BASS_StreamFree(h));
    EXPECT_FALSE(BASS_ChannelPlay(h, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // A dead handle gives the same STOPPED as a live idle channel, so only the error code tells
    // the two apart.
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(Playback, EndFiresOnceWhenTheLastSampleWasPlayed) {
    for (const char* file : {"tone.mp3", "tone.flac", "short.mp3", "tone-mono.wav"}) {
        SCOPED_TRACE(file);
        SyncLog& end = syncLog();
        HSTREAM h = open(file);
        ASSERT_NE(h, 0u);
        // Set before the play, so that even the shortest file cannot reach its end unobserved.
        ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, &SyncLog::proc, &end), 0u);
        ASSERT_TRUE(BASS_ChannelPlay(h, 0));
        ASSERT_TRUE(end.waitFor(1)) << "the END sync";
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), BASS_ChannelGetLength(h, BASS_POS_BYTE));
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
        // Expected to time out, so each file costs a further 100 ms; a second END within that time
        // fails the test.
        EXPECT_FALSE(end.waitFor(2, 100ms)) << "once";
        EXPECT_EQ(end.calls()[0].data, 0u);
        EXPECT_NE(end.calls()[0].thread, std::this_thread::get_id());
        BASS_StreamFree(h);
    }
}

TEST_F(Playback, PlayAfterStopGoesOnFromThePosition) {
    // At four times the clock, the half second waited for below takes about 125 ms, which leaves
    // 1.5 s of the two-second tone to stop in and resume from.
    bass::control::setClockScale(4.0);
    SyncLog& end = syncLog();
    HSTREAM h = open("tone.wav");
    BASS_ChannelSetSync(h, BASS_SYNC_END, 0, &SyncLog::proc, &end);
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    ASSERT_TRUE(waitUntil([&] { return seconds(h) >= 0.5; })) << "half a second played";
    ASSERT_TRUE(BASS_ChannelStop(h));
    const QWORD stopped = BASS_ChannelGetPosition(h, BASS_POS_BYTE);
    std::this_thread::sleep_for(50ms);   // 0.2 s of the clock
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), stopped) << "a stopped channel stays put";
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    // Starts at the stop position, so it can only move if a poll catches the channel further back.
    // A resume that rewound would show up as a lower value.
    QWORD lowest = stopped;
    ASSERT_TRUE(waitUntil([&] {
        lowest = std::min(lowest, BASS_ChannelGetPosition(h, BASS_POS_BYTE));
        return end.count() == 1;
    })) << "the END sync";
    EXPECT_EQ(lowest, stopped) << "playing went on from where it stopped";
    // The channel stands at its end here; the second argument of 1 takes it back to the start. The
    // next check has to read the position before half a second of the tone has played again, about
    // 125 ms at this scale.
    EXPECT_TRUE(BASS_ChannelPlay(h, 1)) << "a restart plays from the start";
    EXPECT_LT(BASS_ChannelGetPosition(h, BASS_POS_BYTE), stopped);
    ASSERT_TRUE(end.waitFor(2)) << "the second END";
}

// Plays the whole tone once for each volume and compares the loudest sample the tap saw with the
// expected peak.
TEST_F(Playback, VolumeScalesTheChannelInTheMix) {
    // The tap may still run after the test body; it holds its own share of the peak.
    auto peakShared = std::make_shared<std::atomic<int>>(0);
    std::atomic<int>& peak = *peakShared;
    bass::control::setTap([peakShared](const int16_t* samples, size_t frames) {
        int p = *peakShared;
        // Samples are interleaved stereo, hence two for each frame. Widening to int before abs
        // keeps -32768 representable as 32768.
        for (size_t i = 0; i < frames * 2; ++i) p = std::max(p, std::abs(static_cast<int>(samples[i])));
        *peakShared = p;
    });
    HSTREAM h = open("tone.wav");
    float volume = 0;
    ASSERT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, &volume));
    EXPECT_EQ(volume, 1.0f) << "full volume by default";
    struct Row {
        float set;
        float kept;
        int peak;
    };
    // The tone peaks at 16384, so a volume of 0.25 gives 4096. Values outside 0 to 1 are accepted
    // but clamped: 2.0 is kept as 1.0 and leaves the peak at 16384, -1.0 is kept as 0 and gives
    // silence.
    for (const Row& r : {Row{1.0f, 1.0f, 16384}, Row{0.5f, 0.5f, 8192}, Row{0.25f, 0.25f, 4096}, Row{2.0f, 1.0f, 16384},
                         Row{-1.0f, 0.0f, 0}}) {
        SCOPED_TRACE(r.set);
        SyncLog& end = syncLog();
        // ONETIME, because the channel is shared by all rows: a lasting sync would fire again at
        // the end of each later row, into the log of a row already checked.
        HSYNC s = BASS_ChannelSetSync(h, BASS_SYNC_END | BASS_SYNC_ONETIME, 0, &SyncLog::proc, &end);
        ASSERT_NE(s, 0u);
        ASSERT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, r.set));
        ASSERT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, &volume));
        EXPECT_EQ(volume, r.kept);
        // Cleared for each row, since the tap only ever raises the peak and a quieter row would
        // otherwise inherit the louder one before it.
        peak = 0;
        ASSERT_TRUE(BASS_ChannelPlay(h, 1));
        ASSERT_TRUE(end.waitFor(1)) << "the END sync";
        EXPECT_NEAR(peak, r.peak, 80);
    }
    EXPECT_FALSE(BASS_ChannelSetAttribute(h, 1, 0.5f));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    EXPECT_FALSE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    // NaN compares false with both bounds, so a clamp made of comparisons could let it through; it
    // has to be refused outright.
    EXPECT_FALSE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, std::nanf("")));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
}

TEST_F(Playback, TheNullOutputKeepsToItsClock) {
    constexpr double kScale = 4.0;
    bass::control::setClockScale(kScale);
    SyncLog& end = syncLog();
    HSTREAM h = open("tone.wav");
    BASS_ChannelSetSync(h, BASS_SYNC_END, 0, &SyncLog::proc, &end);
    // Taken before the play, so the measured time covers all of the playback and the position
    // cannot seem ahead merely because the clock started late.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    double ahead = 0;
    ASSERT_TRUE(waitUntil([&] {
        // The position is read before the clock, so a pause of this thread between the two
        // readings (a loaded machine) makes the position look behind, never ahead.
        const double position = seconds(h);
        const double clock = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * kScale;
        // Keeps the worst lead over the whole run. It starts at 0, so a position that lags the
        // clock is not counted.
        ahead = std::max(ahead, position - clock);
        return end.count() == 1;
    })) << "the END sync";
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // With these numbers the bound is 2.0 / 4.0 - 0.03 = 0.47 s. There is no upper bound, as a
    // loaded machine may take longer.
    EXPECT_GE(took, 2.0 / kScale - 0.03) << "two seconds of audio take half a second at four times the clock";
    EXPECT_LT(ahead, 0.05) << "the position never runs ahead of the clock by more than the output's lead";
}

TEST_F(Playback, SyncTypesAndOneTimeSyncs) {
    SyncLog& every = syncLog();
    SyncLog& once = syncLog();
    HSTREAM h = open("short.mp3");
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, &SyncLog::proc, &every), 0u);
    HSYNC onetime = BASS_ChannelSetSync(h, BASS_SYNC_END | BASS_SYNC_ONETIME, 0, &SyncLog::proc, &once);
    ASSERT_NE(onetime, 0u);
    // The second round is what tells the two syncs apart: the lasting one has to reach two calls
    // while the ONETIME one stays at one.
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(BASS_ChannelPlay(h, 1));
        ASSERT_TRUE(every.waitFor(round)) << "END of round " << round;
    }
    EXPECT_EQ(once.count(), 1u) << "a ONETIME sync is removed after it fired";
    EXPECT_EQ(once.calls()[0].sync, onetime);
    struct Row {
        DWORD type;
        SYNCPROC* proc;
        int code;
    };
    // Two bad types, a valid type with a further bit set, and a valid type without a proc: each is
    // refused with handle 0, and nothing is registered on the log.
    for (const Row& r : {Row{5, &SyncLog::proc, BASS_ERROR_ILLPARAM}, Row{0, &SyncLog::proc, BASS_ERROR_ILLPARAM},
                         Row{BASS_SYNC_END | 0x40000000, &SyncLog::proc, BASS_ERROR_ILLPARAM}, Row{BASS_SYNC_END, nullptr, BASS_ERROR_ILLPARAM}}) {
        EXPECT_EQ(BASS_ChannelSetSync(h, r.type, 0, r.proc, &every), 0u) << r.type;
        EXPECT_EQ(BASS_ErrorGetCode(), r.code) << r.type;
    }
}

// A proc that frees its own channel, then reads it back.
struct SelfFree {
    // -1 means that the proc has not got this far; BASS_StreamFree itself gives 0 or 1.
    std::atomic<int> result{-1};
    // Written last, so once it differs from -1 the result above is set as well. The test waits on
    // this field for that reason.
    std::atomic<int> afterwards{-1};
    static void proc(HSYNC, DWORD channel, DWORD, void* user) {
        auto* self = static_cast<SelfFree*>(user);
        self->result = BASS_StreamFree(channel);
        // Called only for the error code it leaves behind, which shows whether the handle is
        // already dead inside the proc.
        BASS_ChannelIsActive(channel);
        self->afterwards = BASS_ErrorGetCode();
    }
};

TEST_F(Playback, ASyncMayFreeItsOwnChannel) {
    SelfFree& s = keep<SelfFree>();
    HSTREAM h = open("short.mp3");
    BASS_ChannelSetSync(h, BASS_SYNC_END, 0, &SelfFree::proc, &s);
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    ASSERT_TRUE(waitUntil([&] { return s.afterwards != -1; })) << "the proc freed the channel without waiting for itself";
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.afterwards, BASS_ERROR_HANDLE);
}

// A proc that is still running when the channel is freed from another thread.
struct SlowProc {
    std::atomic<int> calls{0};
    std::atomic<bool> freeing{false};
    std::atomic<bool> finished{false};
    static void proc(HSYNC, DWORD, DWORD, void* user) {
        auto* self = static_cast<SlowProc*>(user);
        ++self->calls;
        EXPECT_TRUE(waitUntil([&] { return self->freeing.load(); })) << "the free to begin";
        // Long enough that a free which did not wait would be back first.
        std::this_thread::sleep_for(50ms);
        self->finished = true;
    }
};

TEST_F(Playback, FreeWaitsForASyncRunningOnAnotherThread) {
    SlowProc& slow = keep<SlowProc>();
    // A decoding channel needs no play: reading it to its end is what sets off the END sync.
    HSTREAM h = open("tone.mp3", BASS_STREAM_DECODE);
    BASS_ChannelSetSync(h, BASS_SYNC_END, 0, &SlowProc::proc, &slow);
    BassTest::decodeAll(h);
    ASSERT_TRUE(waitUntil([&] { return slow.calls == 1; })) << "the END sync to start";
    // Has to come before the free: the free waits for the proc, and the proc waits for this flag,
    // so in the other order each would hold up the other.
    slow.freeing = true;
    ASSERT_TRUE(BASS_StreamFree(h));
    EXPECT_TRUE(slow.finished) << "the free returned while the sync still ran";
}

TEST_F(Playback, FreeReleasesEveryChannelAndHandlesAreNeverReused) {
    std::set<DWORD> seen;
    std::vector<HSTREAM> live;
    for (int i = 0; i < 20; ++i) {
        // The remainders mix the cases: i = 3 is a decoding mp3 that stays live, i = 4 a playing
        // wav that is freed at once. Of the 20 channels, 5 are freed here and 15 are left to
        // BASS_Free.
        HSTREAM h = open(i % 2 ? "tone.mp3" : "tone.wav", i % 3 ? 0 : BASS_STREAM_DECODE);
        ASSERT_NE(h, 0u);
        EXPECT_TRUE(seen.insert(h).second) << "handle " << h << " given twice";
        if (i % 4) {
            // The result is ignored, since the decoding channels among these refuse to play; they
            // are kept to check that BASS_Free releases them too.
            BASS_ChannelPlay(h, 0);
            live.push_back(h);
        } else {
            ASSERT_TRUE(BASS_StreamFree(h));
            EXPECT_FALSE(BASS_StreamFree(h));
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
        }
    }
    ASSERT_TRUE(BASS_Free());
    for (HSTREAM h : live) {
        // All bits set is the failure value of a position, as 0 is a valid one.
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), ~QWORD{0});
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE) << "Free released " << h;
    }
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    HSTREAM again = open("tone.mp3");
    // The set holds the handles freed one by one as well as those BASS_Free released, so numbering
    // that began again after the new BASS_Init would be caught.
    EXPECT_EQ(seen.count(again), 0u) << "a new initialisation gives new handles";
}

}  // namespace
