// Decode channels: every format opens with its channel type, rate and channel count, delivers the
// tone, has an exact length and seeks; bad files fail with their codes.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "BassTestSupport.h"
#include "ToneFile.h"

namespace {

using BassTest::BassFixture;
using BassTest::decodeAll;
using BassTest::fixture;
using BassTest::toneAmplitude;

// What opening a file must report. `lossless` picks the files whose samples can be compared one by
// one instead of by tone alone.
struct Format {
    const char* file;
    DWORD ctype;
    DWORD freq;
    DWORD chans;
    bool lossless;
};

// The last row holds Vorbis data under an .mp3 name, so the type has to come from the content and
// not from the extension.
const Format kFormats[] = {
    {"tone.mp3", BASS_CTYPE_STREAM_MP3, 44100, 2, false},        {"tone.mp2", BASS_CTYPE_STREAM_MP2, 44100, 2, false},
    {"tone.aac", BASS_CTYPE_STREAM_AAC, 44100, 2, false},        {"tone-aac.m4a", BASS_CTYPE_STREAM_MP4, 44100, 2, false},
    {"tone-alac.m4a", BASS_CTYPE_STREAM_ALAC, 44100, 2, true},   {"tone.flac", BASS_CTYPE_STREAM_FLAC, 48000, 2, true},
    {"tone.ogg", BASS_CTYPE_STREAM_VORBIS, 44100, 2, false},     {"tone.opus", BASS_CTYPE_STREAM_OPUS, 48000, 2, false},
    {"tone.wma", BASS_CTYPE_STREAM_WMA, 44100, 2, false},        {"tone-mp3.wma", BASS_CTYPE_STREAM_WMA_MP3, 44100, 2, false},
    {"tone.wav", BASS_CTYPE_STREAM_WAV, 44100, 2, true},         {"tone-mono.wav", BASS_CTYPE_STREAM_WAV, 22050, 1, true},
    {"tone.aiff", BASS_CTYPE_STREAM_AIFF, 44100, 2, true},       {"ogg-named.mp3", BASS_CTYPE_STREAM_VORBIS, 44100, 2, false},
};

// A decode channel plays nothing; its data is pulled by the caller through BASS_ChannelGetData().
// The result is 0 on failure, and otherwise the caller frees it.
HSTREAM openDecode(const std::string& name) { return BASS_StreamCreateFile(0, fixture(name).c_str(), 0, 0, BASS_STREAM_DECODE); }

class DecodeChannel : public BassFixture {};

TEST_F(DecodeChannel, EveryFormatOpensWithItsTypeAndDeliversTheTone) {
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.file);
        HSTREAM h = openDecode(f.file);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.ctype, f.ctype);
        EXPECT_EQ(info.freq, f.freq);
        EXPECT_EQ(info.chans, f.chans);
        EXPECT_EQ(info.flags & BASS_SAMPLE_8BITS, 0u) << "samples are always 16-bit";
        // Read before decoding, so that it is a prediction to be compared with what is then
        // delivered.
        const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);

        std::vector<int16_t> pcm = decodeAll(h);
        // Left behind by the read with which decodeAll() found the end, so no other BASS call may
        // come between the two.
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
        // Two bytes for each 16-bit sample.
        EXPECT_EQ(pcm.size() * 2, length) << "a decode channel's length is what it delivers";
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), length);
        // About two seconds (lossy encoders add their delay and padding).
        EXPECT_NEAR(static_cast<double>(length) / (f.freq * f.chans * 2), 2.0, 0.06);
        // The left channel carries kLeftHz and the right one kRightHz. A loss of level, a wrong
        // rate or swapped channels would all lower the amplitude found at the expected frequency.
        EXPECT_NEAR(toneAmplitude(pcm, f.chans, 0, ToneFile::kLeftHz, f.freq), ToneFile::kAmplitude, 0.05);
        if (f.chans == 2) {
            EXPECT_NEAR(toneAmplitude(pcm, 2, 1, ToneFile::kRightHz, f.freq), ToneFile::kAmplitude, 0.05);
            EXPECT_LT(toneAmplitude(pcm, 2, 0, ToneFile::kRightHz, f.freq), 0.02) << "channels keep their order";
        }
        EXPECT_TRUE(BASS_StreamFree(h));
    }
}

TEST_F(DecodeChannel, LosslessFormatsGiveBackEverySample) {
    for (const Format& f : kFormats) {
        if (!f.lossless) continue;
        SCOPED_TRACE(f.file);
        HSTREAM h = openDecode(f.file);
        ASSERT_NE(h, 0u);
        // Two seconds, times rate, times channels, times two bytes a sample: 352800 for the 44100
        // Hz stereo files and 88200 for the mono one. No padding is tolerated here, unlike in the
        // lossy formats.
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), QWORD{2} * f.freq * f.chans * 2);
        std::vector<int16_t> pcm = decodeAll(h);
        ASSERT_EQ(pcm.size(), size_t{2} * f.freq * f.chans);
        int worst = 0;
        for (size_t i = 0; i < pcm.size(); ++i) {
            // Samples are interleaved, so index i is channel i % chans of frame i / chans: in
            // stereo, index 5 is the right channel of frame 2. The tone is computed again at the
            // file's own rate and scaled to 16 bits.
            int expected = static_cast<int>(std::lrint(ToneFile::toneSample(static_cast<int>(i % f.chans), static_cast<long>(i / f.chans), static_cast<int>(f.freq), false) * 32767));
            worst = std::max(worst, std::abs(pcm[i] - expected));
        }
        // One step of difference is allowed for rounding when the file was made.
        EXPECT_LE(worst, 1);
        BASS_StreamFree(h);
    }
}

TEST_F(DecodeChannel, TheLastGetDataLeavesItStoppedAndTheNextFailsWithEnded) {
    HSTREAM h = openDecode("tone.wav");
    ASSERT_NE(h, 0u);
    const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    std::vector<char> small(4096);
    // The length argument has room for flag bits, which are refused here. The failure value is a
    // DWORD with all bits set, and the position must not have moved.
    EXPECT_EQ(BASS_ChannelGetData(h, small.data(), 0x40000000 | 4096), 0xFFFFFFFFu) << "a flag in the length";
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), 0u);
    // Decoded and discarded up to one second before the end.
    ASSERT_EQ(BASS_ChannelGetData(h, nullptr, static_cast<DWORD>(length - 176400)), length - 176400);
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), length - 176400);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
    // Room for one stereo frame more than is left, so that the next call can ask for 176404 bytes
    // and get 176400.
    std::vector<char> second(176400 + 4);
    EXPECT_EQ(BASS_ChannelGetData(h, second.data(), 176400 + 4), 176400u) << "only what is left";
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED) << "the call that took the last bytes ended it";
    // Only now does a read fail. The short read before it was a success, so a caller must use the
    // count it returned and not wait for an error to learn of the end.
    EXPECT_EQ(BASS_ChannelGetData(h, second.data(), 4096), 0xFFFFFFFFu);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
}

TEST_F(DecodeChannel, PositionsSeekToTheSampleAndRefuseBeyondTheLength) {
    for (const char* file : {"tone.wav", "tone.flac", "tone.mp3", "tone.ogg", "tone.opus", "tone-aac.m4a", "tone.aac"}) {
        SCOPED_TRACE(file);
        HSTREAM full = openDecode(file);
        ASSERT_NE(full, 0u);
        // One uninterrupted decode serves as the reference for what each position must hold.
        const std::vector<int16_t> all = decodeAll(full);
        BASS_CHANNELINFO info{};
        BASS_ChannelGetInfo(full, &info);
        // Byte positions must fall on whole frames, so the targets below are divided and
        // multiplied by this to round them down.
        const QWORD frameBytes = info.chans * 2;
        HSTREAM h = openDecode(file);
        const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
        // The order mixes forward and backward seeks: for tone.wav it is 0, 176400, 49380, 117600
        // and 0 again. Going back needs the decoder to start anew from an earlier point, which a
        // forward seek may not show.
        for (QWORD target : {QWORD{0}, length / 2 / frameBytes * frameBytes, QWORD{12345} * frameBytes, length / 3 / frameBytes * frameBytes, QWORD{0}}) {
            ASSERT_TRUE(BASS_ChannelSetPosition(h, target, BASS_POS_BYTE)) << target;
            EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), target);
            std::vector<int16_t> got(1024 * info.chans);
            // A full block is available at each target, since the furthest is the middle of the
            // file. The check is fatal because the comparison after it needs the whole block.
            ASSERT_EQ(BASS_ChannelGetData(h, got.data(), static_cast<DWORD>(got.size() * 2)), got.size() * 2);
            int worst = 0;
            // The target is in bytes and the reference in 16-bit samples, hence the halving.
            for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - all[target / 2 + i]));
            EXPECT_LE(worst, 2) << "the samples after a seek to " << target << " are those a full decode has there";
        }
        EXPECT_TRUE(BASS_ChannelSetPosition(h, length, BASS_POS_BYTE)) << "the very end is a position";
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
        // One frame past the end is the first position that is refused.
        EXPECT_FALSE(BASS_ChannelSetPosition(h, length + frameBytes, BASS_POS_BYTE));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), length) << "a refused seek changes nothing";
        // Mode 1 is not the byte mode, so it is refused whatever the position.
        EXPECT_FALSE(BASS_ChannelSetPosition(h, 0, 1));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
        BASS_StreamFree(full);
        BASS_StreamFree(h);
    }
}

TEST_F(DecodeChannel, SecondsAndBytesConvertAtTheSourceFormat) {
    HSTREAM stereo = openDecode("tone.wav");
    HSTREAM mono = openDecode("tone-mono.wav");
    struct Row {
        HSTREAM h;
        double seconds;
        QWORD bytes;
    };
    // Bytes are seconds times rate times frame size: one second is 44100 * 4 = 176400 in stereo
    // and 22050 * 2 = 44100 in mono. The third row asks for half a frame's time, which rounds down
    // to 0 and not to a part of a frame.
    for (const Row& r : {Row{stereo, 1.0, 176400}, Row{stereo, 0.5, 88200}, Row{stereo, 1.0 / 44100 / 2, 0}, Row{mono, 1.0, 44100},
                         Row{mono, 2.0, 88200}}) {
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(r.h, r.seconds), r.bytes) << r.seconds;
    }
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(stereo, 176400), 1.0);
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(mono, 22050), 0.5);
    // With an unsigned result, failure is all bits set; the conversion to seconds reports it as
    // -1.0.
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(stereo, -1.0), ~QWORD{0});
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    BASS_StreamFree(mono);
    // Converting needs the channel's format, so a freed handle fails in both directions.
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(mono, 100), -1.0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(mono, 1.0), ~QWORD{0});
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// No duration is assumed for these files. They have to open, and the length they announce must be
// what decoding delivers, even where the data breaks off.
TEST_F(DecodeChannel, DamagedAndShortFilesDecodeWhatTheyHold) {
    for (const char* file : {"truncated.mp3", "short.mp3"}) {
        SCOPED_TRACE(file);
        HSTREAM h = openDecode(file);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
        EXPECT_GT(length, 0u);
        EXPECT_EQ(decodeAll(h).size() * 2, length);
        BASS_StreamFree(h);
    }
    struct stat st {};
    ASSERT_EQ(stat(fixture("short.mp3").c_str(), &st), 0);
    EXPECT_LT(st.st_size, 8192) << "the small fixture stays under 8 KiB";
}

TEST_F(DecodeChannel, FilesThatDoNotOpenFailWithTheirCodes) {
    const std::string folder = ::testing::TempDir() + "/bass-decode-folder";
    mkdir(folder.c_str(), 0700);
    const std::string empty = ::testing::TempDir() + "/bass-empty.mp3";
    std::ofstream(empty).close();
    const std::string unreadable = ::testing::TempDir() + "/bass-unreadable.mp3";
    std::ofstream(unreadable) << "x";
    chmod(unreadable.c_str(), 0);
    struct Row {
        std::string path;
        int code;
    };
    // A missing file and a folder fail at opening; a file that can be read but holds no known
    // audio, or nothing at all, fails on its format.
    std::vector<Row> rows = {{fixture("missing.mp3"), BASS_ERROR_FILEOPEN}, {folder, BASS_ERROR_FILEOPEN},
                             {fixture("notaudio.mp3"), BASS_ERROR_FILEFORM}, {empty, BASS_ERROR_FILEFORM}};
    // Root reads any file whatever its mode.
    if (geteuid() != 0) rows.push_back({unreadable, BASS_ERROR_FILEOPEN});
    std::vector<std::string> logged;
    bass::control::setLogSink([&](const std::string& line) { logged.push_back(line); });
    for (const Row& r : rows) {
        EXPECT_EQ(BASS_StreamCreateFile(0, r.path.c_str(), 0, 0, BASS_STREAM_DECODE), 0u) << r.path;
        EXPECT_EQ(BASS_ErrorGetCode(), r.code) << r.path;
    }
    // Counted before the calls below, which may add lines of their own to the sink.
    EXPECT_EQ(logged.size(), rows.size()) << "each refusal is logged once";
    const std::string mp3 = fixture("tone.mp3");
    struct BadCall {
        const char* what;
        std::function<HSTREAM()> call;
        int code;
    };
    // One argument is wrong in each call. The last entry shuts the library down inside its lambda,
    // so it must stay last: a call after it would meet an uninitialised library and not its own
    // error.
    const BadCall calls[] = {
        {"memory", [&] { return BASS_StreamCreateFile(1, mp3.c_str(), 0, 0, 0); }, BASS_ERROR_ILLPARAM},
        {"offset", [&] { return BASS_StreamCreateFile(0, mp3.c_str(), 10, 0, 0); }, BASS_ERROR_ILLPARAM},
        {"length", [&] { return BASS_StreamCreateFile(0, mp3.c_str(), 0, 10, 0); }, BASS_ERROR_ILLPARAM},
        {"flag", [&] { return BASS_StreamCreateFile(0, mp3.c_str(), 0, 0, 0x100); }, BASS_ERROR_ILLPARAM},
        {"null", [&] { return BASS_StreamCreateFile(0, nullptr, 0, 0, 0); }, BASS_ERROR_ILLPARAM},
        {"lone surrogate", [&] { return BASS_StreamCreateFile(0, u"tone\xD800.mp3", 0, 0, BASS_UNICODE); }, BASS_ERROR_FILEOPEN},
        {"not initialised", [&] { BASS_Free(); return BASS_StreamCreateFile(0, mp3.c_str(), 0, 0, 0); }, BASS_ERROR_INIT},
    };
    for (const BadCall& c : calls) {
        EXPECT_EQ(c.call(), 0u) << c.what;
        EXPECT_EQ(BASS_ErrorGetCode(), c.code) << c.what;
    }
}

TEST_F(DecodeChannel, UnicodeNamesArriveAsUtf16) {
    // The name has characters of one, two, three and four UTF-8 bytes, the last of which needs a
    // surrogate pair in UTF-16.
    const std::string name = ::testing::TempDir() + "/T\u00f4ne \u266a \U0001D11E.mp3";
    std::ifstream in(fixture("tone.mp3"), std::ios::binary);
    std::ofstream(name, std::ios::binary) << in.rdbuf();
    std::u16string wide;
    for (size_t i = 0; i < name.size();) {
        // UTF-8 to UTF-16, as QString::utf16() would hand the path over.
        unsigned char c = name[i];
        uint32_t cp;
        // The lead byte gives the length of the sequence. This takes the name to be valid UTF-8,
        // as the literal above is.
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four. Each following byte adds six bits, so E2 99 AA becomes 0x2, then 0x99, then
        // 0x266A.
        cp = n == 1 ? c : c & (0x3F >> (n - 1));
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (name[i + k] & 0x3F);
        i += n;
        // Code points past 0xFFFF are split into two halves of ten bits. For 0x1D11E the remainder
        // is 0xD11E, giving 0xD834 and 0xDD1E.
        if (cp >= 0x10000) {
            wide += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            wide += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<char16_t>(cp);
        }
    }
    HSTREAM h = BASS_StreamCreateFile(0, wide.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE);
    EXPECT_NE(h, 0u) << BASS_ErrorGetCode();
    HSTREAM narrow = BASS_StreamCreateFile(0, name.c_str(), 0, 0, BASS_STREAM_DECODE);
    EXPECT_NE(narrow, 0u) << "without BASS_UNICODE the name is UTF-8";
    std::remove(name.c_str());
}

TEST_F(DecodeChannel, SeveralThreadsDecodeAtOnce) {
    const char* files[] = {"tone.mp3", "tone.flac", "tone.ogg", "tone-aac.m4a", "tone.opus", "tone.wma"};
    // Filled by one thread before the others start. With all the keys present, operator[] inserts
    // nothing while the threads share the map.
    std::map<std::string, std::vector<int16_t>> expected;
    for (const char* f : files) {
        HSTREAM h = openDecode(f);
        expected[f] = decodeAll(h, 7000);
        BASS_StreamFree(h);
    }
    // The threads only count, and the one check is made by the main thread after they have all
    // been joined.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                // In a given round the six threads would take six different files, and over the
                // rounds each moves on: thread 5 decodes files 5, 0 and 1. As the threads are not
                // held in step, the same file may also be open twice at once.
                const char* f = files[(t + round) % 6];
                HSTREAM h = openDecode(f);
                // The second argument differs from thread to thread, 4096 up to 6656, and from the
                // 7000 used for the reference, yet the samples must be the same. A failed open
                // counts as a mismatch without decoding.
                if (!h || decodeAll(h, 4096 + 512 * t) != expected[f]) ++mismatches;
                if (!BASS_StreamFree(h)) ++mismatches;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches, 0);
}

TEST_F(DecodeChannel, EndSyncFiresOnceOnALayerThreadAfterTheLastData) {
    BassTest::SyncLog& log = syncLog();
    HSTREAM h = openDecode("tone.wav");
    // Set before any decoding, so that the end cannot pass before the sync exists.
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, &BassTest::SyncLog::proc, &log), 0u);
    decodeAll(h);
    ASSERT_TRUE(log.waitFor(1)) << "the END sync";
    BASS_ChannelGetData(h, nullptr, 100);
    // Goes back by one stereo frame of four bytes, so that there is an end to reach again. The
    // sync was set once and has to fire a second time without being renewed.
    ASSERT_TRUE(BASS_ChannelSetPosition(h, BASS_ChannelGetLength(h, 0) - 4, 0));
    decodeAll(h);
    ASSERT_TRUE(log.waitFor(2)) << "a second end after a seek back";
    const auto calls = log.calls();
    EXPECT_EQ(calls[0].channel, h);
    EXPECT_NE(calls[0].thread, std::this_thread::get_id()) << "never inside the call that caused it";
}

}  // namespace
