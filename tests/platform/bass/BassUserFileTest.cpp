// AAC user files: ADTS frames read through the procs, "nothing yet" against the end, the pre-scan,
// seeks, which thread reads when, and freeing while a read runs.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "BassTestSupport.h"
#include "ToneFile.h"

namespace {

using namespace std::chrono_literals;
using BassTest::BassFixture;
using BassTest::SyncLog;
using BassTest::waitUntil;

// A user file over bytes in memory, with knobs for what its procs answer, recording what was asked.
struct MemoryFile {
    std::string bytes;
    // Kept apart from bytes.size() so that a test can claim any length while the data stays the
    // same.
    QWORD lengthAnswer;
    int zeroEvery = 0;               // every n-th read answers 0 ("nothing yet")
    size_t holdAt = SIZE_MAX;        // reads answer 0 from this offset on
    bool refuseSeeks = false;
    bool overclaim = false;          // a read answers one byte more than it was asked for
    // True only while open runs; reads in that time note their thread in readersWhileCreating.
    std::atomic<bool> creating{false};
    std::atomic<bool> slowReads{false};   // a read waits for `freeing`, then takes a while
    std::atomic<bool> freeing{false};
    std::atomic<bool> inRead{false};
    std::atomic<bool> freed{false};

    // Guards the position and the records below, which the procs change on whichever thread calls
    // them.
    std::mutex mutex;
    size_t offset = 0;
    int reads = 0;
    size_t readBytes = 0;
    std::vector<QWORD> seeks;
    std::vector<std::thread::id> readersWhileCreating;
    int readsAfterFree = 0;
    int closes = 0;

    explicit MemoryFile(const std::string& fixture) {
        std::ifstream in(BassTest::fixture(fixture), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        lengthAnswer = bytes.size();
    }

    static void close(void* user) {
        auto* f = static_cast<MemoryFile*>(user);
        std::lock_guard<std::mutex> lock(f->mutex);
        ++f->closes;
    }
    static QWORD length(void* user) { return static_cast<MemoryFile*>(user)->lengthAnswer; }
    static DWORD read(void* buffer, DWORD length, void* user) {
        auto* f = static_cast<MemoryFile*>(user);
        // The slow path runs before the lock is taken, so the other procs and the test can still
        // use the mutex while a read is held up.
        if (f->slowReads) {
            f->inRead = true;
            EXPECT_TRUE(waitUntil([&] { return f->freeing.load(); })) << "the free to begin";
            // Long enough that a free which did not wait would be back first.
            std::this_thread::sleep_for(50ms);
            f->inRead = false;
        }
        std::lock_guard<std::mutex> lock(f->mutex);
        if (f->freed) ++f->readsAfterFree;
        if (f->creating) f->readersWhileCreating.push_back(std::this_thread::get_id());
        ++f->reads;
        // 0 means "nothing yet" and 0xFFFFFFFF the end. This test comes first, so with zeroEvery =
        // 3 the reads 3, 6 and 9 answer 0 even when the data is used up.
        if ((f->zeroEvery && f->reads % f->zeroEvery == 0) || f->offset >= f->holdAt) return 0;
        if (f->offset >= f->bytes.size()) return 0xFFFFFFFF;
        // Claims one byte too many without writing to the buffer or moving the offset.
        if (f->overclaim) return length + 1;
        // The smallest of what was asked, what is left and what lies before the hold. With holdAt
        // = 100, a first read of 8192 gets 100 bytes and the next gets 0. Neither subtraction can
        // wrap, as the returns above have ruled out an offset at or past either limit.
        size_t n = std::min<size_t>({length, f->bytes.size() - f->offset, f->holdAt - f->offset});
        memcpy(buffer, f->bytes.data() + f->offset, n);
        f->offset += n;
        f->readBytes += n;
        return static_cast<DWORD>(n);
    }
    static BOOL seek(QWORD offset, void* user) {
        auto* f = static_cast<MemoryFile*>(user);
        std::lock_guard<std::mutex> lock(f->mutex);
        // Recorded before the refusal and before the clamp, so seeks holds each requested offset,
        // even one that is refused or lies beyond the data.
        f->seeks.push_back(offset);
        if (f->refuseSeeks) return 0;
        f->offset = std::min<size_t>(offset, f->bytes.size());
        return 1;
    }
};

const BASS_FILEPROCS kProcs{&MemoryFile::close, &MemoryFile::length, &MemoryFile::read, &MemoryFile::seek};

class UserFile : public BassFixture {
protected:
    // Each call loads a fresh copy that lives as long as the fixture, since the procs may use it
    // until the reset in TearDown.
    MemoryFile& file(const char* fixture) { return keep<MemoryFile>(fixture); }

    static HSTREAM open(MemoryFile& f, DWORD flags) {
        // Brackets the creation alone, so reads made later by playback or decoding are not counted
        // as reads of the creation.
        f.creating = true;
        HSTREAM h = BASS_AAC_StreamCreateFileUser(STREAMFILE_NOBUFFER, flags, &kProcs, &f);
        f.creating = false;
        return h;
    }
};

TEST_F(UserFile, DecodesTheAdtsFramesWithAnExactLengthAfterThePrescan) {
    MemoryFile& f = file("tone.aac");
    HSTREAM h = open(f, BASS_STREAM_DECODE);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.ctype, BASS_CTYPE_STREAM_AAC);
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_EQ(info.chans, 2u);
    EXPECT_EQ(f.seeks, std::vector<QWORD>{0}) << "the pre-scan read it all, then went back to the start";
    const QWORD length = BASS_ChannelGetLength(h, 0);
    const std::vector<int16_t> pcm = BassTest::decodeAll(h);
    // Lengths are in bytes and samples take two each, so the count is doubled; after the pre-scan
    // the two must agree exactly.
    EXPECT_EQ(pcm.size() * 2, length);
    // The channels carry different tones, so measuring each at its own frequency also shows left
    // and right swapped.
    EXPECT_NEAR(BassTest::toneAmplitude(pcm, 2, 0, ToneFile::kLeftHz, 44100), ToneFile::kAmplitude, 0.05);
    EXPECT_NEAR(BassTest::toneAmplitude(pcm, 2, 1, ToneFile::kRightHz, 44100), ToneFile::kAmplitude, 0.05);
    EXPECT_EQ(BASS_StreamGetFilePosition(h, BASS_FILEPOS_END), f.bytes.size()) << "the length proc's answer";
    // A user file has no download to report, so the answer is the all-ones error value, with
    // NOTAVAIL as its code.
    EXPECT_EQ(BASS_StreamGetFilePosition(h, BASS_FILEPOS_DOWNLOAD), ~QWORD{0});
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_EQ(f.closes, 0);
    ASSERT_TRUE(BASS_StreamFree(h));
    EXPECT_EQ(f.closes, 1) << "the close proc runs once, when the stream is freed";
}

TEST_F(UserFile, NothingYetIsNotTheEnd) {
    // An undisturbed decode of the same fixture gives the samples that the interrupted one has to
    // match.
    MemoryFile& plain = file("tone.aac");
    HSTREAM reference = open(plain, BASS_STREAM_DECODE);
    const std::vector<int16_t> expected = BassTest::decodeAll(reference);

    MemoryFile& hesitant = file("tone.aac");
    hesitant.zeroEvery = 3;
    HSTREAM h = open(hesitant, BASS_STREAM_DECODE);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    std::vector<int16_t> got;
    std::vector<int16_t> buffer(4096);
    // The condition does the work here: each poll takes one piece of up to 8192 bytes. A result of
    // 0 appends nothing and is tried again after the pause, and only 0xFFFFFFFF ends the wait.
    ASSERT_TRUE(waitUntil([&] {
        DWORD n = BASS_ChannelGetData(h, buffer.data(), 8192);
        if (n == 0xFFFFFFFF) return true;
        got.insert(got.end(), buffer.begin(), buffer.begin() + n / 2);
        return false;
    })) << "the end of the stream";
    EXPECT_EQ(got, expected) << "every frame arrived in the end";

    // A playing channel plays it through as well, and ends once.
    MemoryFile& slower = file("tone.aac");
    slower.zeroEvery = 2;
    HSTREAM playing = open(slower, 0);
    ASSERT_NE(playing, 0u);
    SyncLog& end = syncLog();
    BASS_ChannelSetSync(playing, BASS_SYNC_END, 0, &SyncLog::proc, &end);
    ASSERT_TRUE(BASS_ChannelPlay(playing, 0));
    ASSERT_TRUE(end.waitFor(1)) << "the END sync";
    // The position counts decoded bytes, so any silence added during the gaps would make it larger
    // than the reference.
    EXPECT_EQ(BASS_ChannelGetPosition(playing, 0), expected.size() * 2);
    // This wait is meant to time out. At a clock 20 times as fast, 100 ms stand for two seconds of
    // playback in which a second END could appear.
    EXPECT_FALSE(end.waitFor(2, 100ms)) << "once";
}

TEST_F(UserFile, ANeverEndingFileStaysPlayingUntilItsDataEnds) {
    MemoryFile& f = file("tone.aac");
    HSTREAM h = open(f, 0);
    SyncLog& end = syncLog();
    SyncLog& stall = syncLog();
    BASS_ChannelSetSync(h, BASS_SYNC_END, 0, &SyncLog::proc, &end);
    BASS_ChannelSetSync(h, BASS_SYNC_STALL, 0, &SyncLog::proc, &stall);
    // Set after the creation, so the pre-scan has already gone through the whole file and only
    // playback meets the hold.
    f.holdAt = f.bytes.size() / 2;   // the second half has not come yet
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    ASSERT_TRUE(stall.waitFor(1)) << "the output ran dry";
    EXPECT_EQ(stall.calls()[0].data, 0u);
    EXPECT_EQ(end.count(), 0u) << "waiting for data is not the end";
    {
        // The channel is playing now and read uses holdAt under this lock on another thread, so
        // the change needs it too.
        std::lock_guard<std::mutex> lock(f.mutex);
        f.holdAt = SIZE_MAX;
    }
    ASSERT_TRUE(end.waitFor(1)) << "the END sync once all came";
    // The second STALL call carries 1 for the resume; at() throws if that call was never recorded.
    EXPECT_EQ(stall.calls().at(1).data, 1u);
}

TEST_F(UserFile, SetPositionSeeksInProportionAndReportsTheRequest) {
    MemoryFile& f = file("tone.aac");
    HSTREAM h = open(f, BASS_STREAM_DECODE);
    const QWORD length = BASS_ChannelGetLength(h, 0);
    // Rounds down to a whole stereo frame of four bytes: a length of 1006 gives 503, then 500.
    const QWORD half = length / 2 / 4 * 4;
    ASSERT_TRUE(BASS_ChannelSetPosition(h, half, 0));
    // The first seek is the pre-scan's return to the start, so the one caused by SetPosition is at
    // index 1.
    ASSERT_EQ(f.seeks.size(), 2u);
    // The byte offset is found by proportion, half the length giving half the file, so it may miss
    // by up to one percent while the reported position is exactly the one requested.
    EXPECT_NEAR(static_cast<double>(f.seeks[1]), f.bytes.size() / 2.0, f.bytes.size() * 0.01);
    EXPECT_EQ(BASS_ChannelGetPosition(h, 0), half);
    std::vector<int16_t> after = BassTest::decodeAll(h);
    EXPECT_NEAR(after.size() * 2.0, length - half, length * 0.02) << "decoding went on from the middle";
    f.refuseSeeks = true;
    // Decoding has run to the end by now, so a position that moved in spite of the refusal would
    // differ from this one.
    const QWORD before = BASS_ChannelGetPosition(h, 0);
    EXPECT_FALSE(BASS_ChannelSetPosition(h, 4096, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
    EXPECT_EQ(BASS_ChannelGetPosition(h, 0), before) << "a refused seek moves nothing";
    EXPECT_FALSE(BASS_ChannelSetPosition(h, length + 4, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
}

TEST_F(UserFile, CreationReadsOnTheCallingThreadOnly) {
    for (DWORD prescan : {1u, 0u}) {
        SCOPED_TRACE(prescan);
        ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_AAC_PRESCAN, prescan));
        MemoryFile& f = file("tone.aac");
        HSTREAM h = open(f, 0);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        // Without this check the loop below would pass even if no read had been recorded.
        ASSERT_FALSE(f.readersWhileCreating.empty());
        for (std::thread::id t : f.readersWhileCreating) EXPECT_EQ(t, std::this_thread::get_id());
        // Taken before playback starts, so the count covers the creation alone.
        const size_t readAtCreation = f.readBytes;
        if (prescan) {
            EXPECT_EQ(readAtCreation, f.bytes.size());
        } else {
            EXPECT_LE(readAtCreation, 8192u) << "without the pre-scan only the start is read";
            EXPECT_TRUE(f.seeks.empty()) << "and nothing beyond it is sought";
        }
        SyncLog& end = syncLog();
        BASS_ChannelSetSync(h, BASS_SYNC_END, 0, &SyncLog::proc, &end);
        ASSERT_TRUE(BASS_ChannelPlay(h, 0));
        ASSERT_TRUE(end.waitFor(1)) << "the END sync";
        BASS_StreamFree(h);
    }
}

TEST_F(UserFile, WithoutPrescanTheLengthIsEstimatedFromTheLengthProc) {
    ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_AAC_PRESCAN, 0));
    MemoryFile& exact = file("tone.aac");
    HSTREAM h = open(exact, BASS_STREAM_DECODE);
    // The estimate is read before decodeAll runs and must come within ten percent of the bytes
    // really decoded.
    const QWORD estimate = BASS_ChannelGetLength(h, 0);
    EXPECT_NEAR(static_cast<double>(estimate), BassTest::decodeAll(h).size() * 2.0, estimate * 0.1);

    MemoryFile& endless = file("tone.aac");
    // The value doesn't fit into 32 bits, so a length cut to a DWORD on the way would fail the
    // checks below.
    endless.lengthAnswer = 0xFFFFFFFF0ull;   // a length that stands for "unknown, large"
    HSTREAM big = open(endless, BASS_STREAM_DECODE);
    ASSERT_NE(big, 0u);
    const QWORD length = BASS_ChannelGetLength(big, 0);
    EXPECT_NE(length, ~QWORD{0});
    // The bound is 30 days, or 2,592,000 seconds.
    EXPECT_GT(BASS_ChannelBytes2Seconds(big, length), 30.0 * 24 * 3600) << "large";
    EXPECT_LT(length, ~QWORD{0} / 2) << "and finite";
    // Dividing first keeps the numbers small, and the last step rounds down to a whole frame.
    const QWORD quarter = length / 4 / 4 * 4;
    ASSERT_TRUE(BASS_ChannelSetPosition(big, quarter, 0));
    // The procs record the offset as requested, a quarter of the claimed length, although the file
    // in memory is far shorter and clamps its own position.
    EXPECT_NEAR(static_cast<double>(endless.seeks.back()), 0xFFFFFFFF0ull / 4.0, 0xFFFFFFFF0ull * 0.001);
}

TEST_F(UserFile, CreationFailuresHaveTheirCodes) {
    MemoryFile& early = file("tone.aac");
    // Set before the creation: the reads yield the first 100 bytes and then answer 0 each time, so
    // the creation has to give up instead of waiting for more.
    early.holdAt = 100;   // nothing more before the first frame is complete
    EXPECT_EQ(open(early, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    EXPECT_EQ(early.closes, 1) << "a refused file is closed";
    MemoryFile& text = file("notaudio.mp3");
    EXPECT_EQ(open(text, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    MemoryFile& mp3 = file("tone.mp3");
    EXPECT_EQ(open(mp3, 0), 0u) << "MP3 frames are not ADTS";
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    MemoryFile& liar = file("tone.aac");
    liar.overclaim = true;
    std::vector<std::string> logged;
    // The sink holds a reference to the local vector, so it has to be removed before this test
    // returns.
    bass::control::setLogSink([&](const std::string& line) { logged.push_back(line); });
    EXPECT_EQ(open(liar, 0), 0u) << "a read that claims more than was asked is no data";
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    EXPECT_EQ(logged.size(), 2u) << "the bad answer and the refused creation are logged";
    bass::control::setLogSink(nullptr);

    // One file serves all three refused calls, so the count of 0 at the end shows that the
    // arguments are checked before anything is read.
    MemoryFile& f = file("tone.aac");
    const BASS_FILEPROCS noRead{&MemoryFile::close, &MemoryFile::length, nullptr, &MemoryFile::seek};
    EXPECT_EQ(BASS_AAC_StreamCreateFileUser(STREAMFILE_NOBUFFER, 0, &noRead, &f), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    // The procs are complete here, so the system value, which differs from STREAMFILE_NOBUFFER, is
    // what gets refused.
    EXPECT_EQ(BASS_AAC_StreamCreateFileUser(1, 0, &kProcs, &f), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_EQ(BASS_AAC_StreamCreateFileUser(STREAMFILE_NOBUFFER, 0, nullptr, &f), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_EQ(f.reads, 0);
}

TEST_F(UserFile, FreeWaitsForAReadRunningOnAnotherThread) {
    // Without the pre-scan the creation reads only the start, so playback still has to call the
    // read proc for the rest.
    ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_AAC_PRESCAN, 0));
    MemoryFile& f = file("tone.aac");
    HSTREAM h = open(f, 0);
    ASSERT_NE(h, 0u);
    // Switched on after open. During the creation the reads run on this thread and would wait for
    // a flag that the same thread sets further down.
    f.slowReads = true;
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    ASSERT_TRUE(waitUntil([&] { return f.inRead.load(); })) << "a read on the layer's thread";
    // Set before the free, because the held read waits for it while the free waits for the read.
    f.freeing = true;
    ASSERT_TRUE(BASS_StreamFree(h));
    // The read clears inRead after its sleep, so true here would mean that the free came back too
    // early.
    EXPECT_FALSE(f.inRead) << "the free returned while the read still ran";
    f.freed = true;
    // The close proc must have run by the time the free returns, so it is checked without a wait.
    EXPECT_EQ(f.closes, 1);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(f.readsAfterFree, 0);
}

}  // namespace
