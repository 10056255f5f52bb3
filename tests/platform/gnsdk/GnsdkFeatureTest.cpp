// Features: completion at each algorithm's threshold, the excess ignored, short audio, the same
// text for the same samples however they are written, and the PCM formats.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "GnsdkTestSupport.h"
#include "gnsdk/Chromaprint.h"
#include "support/UnboundFunctions.h"

namespace {

using namespace GnsdkTest;

// Feeds synthetic PCM through DSP features and compares the resulting texts, completion flags and
// quality values. Most tests go through fingerprint(), which takes a buffer, its format and an
// optional write size in bytes, and reports the 1-based number of the write that raised the flag,
// 0 if none did. Expected texts are not stored: a reference is computed in the same run and the
// variants must match it. Two tests drive begin, write, endOfAudio, data and release by hand,
// because they look at single writes. The last test needs no feature and checks the table of
// Chromaprint functions.
class GnsdkFeature : public GnsdkFixture {};

// The seconds of audio after which a feature of this algorithm reports itself complete.
struct Threshold {
    const char* algorithm;
    uint32_t seconds;
};
const Threshold kThresholds[] = {{"Cantametrix-Q", 120}, {"MicroFAPI-Q", 30}, {"NanoFAPI-Q", 15}};

// The first buffer is taken by value, so the caller's copy stays as it was and can still serve as
// the exact-length input.
Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(GnsdkFeature, CompletesAtItsThresholdAndIgnoresTheRest) {
    constexpr uint32_t rate = 8000;
    const Signal music = mix(sweep(150, 3000, 60), noise(3));
    for (const Threshold& t : kThresholds) {
        const Bytes exact = pcm16(music, t.seconds, rate);
        // Without a write size the whole buffer goes in at once, so the threshold is reached in
        // write 1. This text is the reference for the longer inputs below.
        const Fingerprint reference = fingerprint(user_, t.algorithm, exact, {rate, 16, 1});
        ASSERT_EQ(reference.code, GNSDK_SUCCESS) << t.algorithm;
        EXPECT_EQ(reference.completeAtWrite, 1u) << t.algorithm;

        // One-second chunks: the flag comes up with the chunk that reaches the threshold and stays,
        // and other audio after it changes nothing.
        const Bytes longer = joined(exact, pcm16(tone(1234), 5, rate));
        // At 16-bit mono, rate * 2 = 16000 bytes is one second, so write n ends at second n.
        // NanoFAPI-Q gets 20 seconds here and must complete at write 15.
        const Fingerprint chunked = fingerprint(user_, t.algorithm, longer, {rate, 16, 1}, rate * 2);
        EXPECT_EQ(chunked.code, GNSDK_SUCCESS) << t.algorithm;
        EXPECT_EQ(chunked.completeAtWrite, t.seconds) << t.algorithm;
        EXPECT_EQ(chunked.text, reference.text) << t.algorithm;

        // A chunk that crosses the threshold completes it and its excess is dropped.
        const Fingerprint crossing = fingerprint(user_, t.algorithm, longer, {rate, 16, 1}, rate * 2 * 7 / 2);
        // A write of 56000 bytes is 3.5 seconds, so the expected number is seconds / 3.5 rounded
        // up, in integers (2 * seconds + 6) / 7. For 120 seconds that is 246 / 7 = 35: 34 writes
        // end at 119 seconds and the 35th at 122.5.
        EXPECT_EQ(crossing.completeAtWrite, (t.seconds * 2 + 6) / 7) << t.algorithm;
        EXPECT_EQ(crossing.text, reference.text) << t.algorithm;

        // Short of the threshold by one frame: never complete.
        const Bytes shortByOne(exact.begin(), exact.end() - 2);
        const Fingerprint shortened = fingerprint(user_, t.algorithm, shortByOne, {rate, 16, 1}, rate * 2);
        // Zero means that no write raised the flag. The text must still exist, since completion is
        // not a condition for getting one.
        EXPECT_EQ(shortened.completeAtWrite, 0u) << t.algorithm;
        EXPECT_FALSE(shortened.text.empty()) << t.algorithm;
    }
}

TEST_F(GnsdkFeature, AfterCompletionWritesAreAcceptedAndTheFlagStaysUp) {
    gnsdk_feature_handle_t feature = nullptr;
    ASSERT_EQ(dsp_.begin(user_, "NanoFAPI-Q", 8000, 16, 1, &feature), GNSDK_SUCCESS);
    const Bytes second = pcm16(noise(9), 1, 8000);
    std::vector<int> flags;
    for (int i = 0; i < 18; ++i) {
        // 9 is neither flag value, so a write that left the flag alone would show up in the list.
        uint8_t complete = 9;
        ASSERT_EQ(dsp_.write(feature, second.data(), second.size(), &complete), GNSDK_SUCCESS);
        flags.push_back(complete);
    }
    // One second per write against a threshold of 15 gives 14 zeros, then ones for writes 15 to
    // 18.
    std::vector<int> expected(14, 0);
    expected.resize(18, 1);
    EXPECT_EQ(flags, expected);
    EXPECT_EQ(dsp_.release(feature), GNSDK_SUCCESS);
}

TEST_F(GnsdkFeature, ShortAudioGivesAnEmptyTextOrTheTooShortBit) {
    constexpr uint32_t rate = 11025;
    // The text depends on a 3-second minimum shared by the three algorithms. The quality bit is
    // separate: Cantametrix-Q sets it below 10 seconds even when there is a text, while the other
    // two leave it 0 even when the text is empty.
    struct Row {
        const char* algorithm;
        double seconds;
        bool empty;
        uint32_t quality;
    };
    // The values sit on both sides of each limit: at 11025 Hz, 3 seconds are 33075 frames, and
    // 2.999 seconds fall about 11 frames short.
    const Row rows[] = {
        {"Cantametrix-Q", 0, true, 1},         {"Cantametrix-Q", 2.999, true, 1}, {"Cantametrix-Q", 3, false, 1},
        {"Cantametrix-Q", 9.999, false, 1},    {"Cantametrix-Q", 10, false, 0},   {"Cantametrix-Q", 12, false, 0},
        {"MicroFAPI-Q", 2.999, true, 0},       {"MicroFAPI-Q", 3, false, 0},      {"MicroFAPI-Q", 5, false, 0},
        {"NanoFAPI-Q", 2.999, true, 0},        {"NanoFAPI-Q", 3, false, 0},       {"NanoFAPI-Q", 5, false, 0},
    };
    const Signal signal = mix(tone(330), noise(5));
    for (const Row& row : rows) {
        // 4410 bytes are 0.2 seconds at this format, so the limits are reached over many small
        // writes.
        const Fingerprint result = fingerprint(user_, row.algorithm, pcm16(signal, row.seconds, rate), {rate, 16, 1}, 4410);
        EXPECT_EQ(result.code, GNSDK_SUCCESS) << row.algorithm << " " << row.seconds;
        EXPECT_EQ(result.text.empty(), row.empty) << row.algorithm << " " << row.seconds;
        EXPECT_EQ(result.quality, row.quality) << row.algorithm << " " << row.seconds;
    }
}

TEST_F(GnsdkFeature, TheSameSamplesGiveTheSameTextHoweverTheyAreWritten) {
    constexpr uint32_t rate = 22050;
    // Twelve seconds stay below the lowest completion threshold, 15, so no algorithm drops part of
    // the input and the whole buffer counts.
    const Bytes pcm = pcm16(mix(sweep(100, 4000, 12), noise(11)), 12, rate, 2);
    for (const char* algorithm : kAlgorithms) {
        const Fingerprint whole = fingerprint(user_, algorithm, pcm, {rate, 16, 2});
        ASSERT_EQ(whole.code, GNSDK_SUCCESS) << algorithm;
        ASSERT_FALSE(whole.text.empty()) << algorithm;
        // Chunks of one second, of an odd size (frames split across writes), of a few bytes.
        for (size_t chunk : {size_t{rate * 4}, size_t{4097}, size_t{1001}, size_t{7}}) {
            // A stereo frame has 4 bytes and 4097 leaves a remainder of 1, so the split point
            // moves through the frame from write to write.
            const Fingerprint split = fingerprint(user_, algorithm, pcm, {rate, 16, 2}, chunk);
            EXPECT_EQ(split.code, GNSDK_SUCCESS) << algorithm << " " << chunk;
            EXPECT_EQ(split.text, whole.text) << algorithm << " chunks of " << chunk;
        }
    }
}

TEST_F(GnsdkFeature, AlgorithmsAndSignalsGiveTextsOfTheirOwn) {
    constexpr uint32_t rate = 11025;
    const std::vector<Signal> signals = {tone(440), noise(1), noise(2), sweep(100, 5000, 20)};
    // A set keeps equal texts once, so any collision between signals or algorithms lowers the
    // final count.
    std::set<std::string> texts;
    for (const Signal& signal : signals)
        for (const char* algorithm : kAlgorithms) {
            const Fingerprint result = fingerprint(user_, algorithm, pcm16(signal, 20, rate), {rate, 16, 1});
            ASSERT_EQ(result.code, GNSDK_SUCCESS) << algorithm;
            texts.insert(result.text);
        }
    // Four signals times three algorithms make 12. The 3 has to match the number of names in
    // kAlgorithms.
    EXPECT_EQ(texts.size(), signals.size() * 3);
}

TEST_F(GnsdkFeature, EightBitAndManyChannelsFingerprintTheSamplesTheyStandFor) {
    constexpr uint32_t rate = 16000;
    constexpr double seconds = 8;
    const Signal a = mix(sweep(200, 3000, seconds), noise(21));
    const Signal b = mix(tone(523), noise(22));
    const Bytes mono = pcm16(a, seconds, rate);
    // The average of a and b on every sample, as 16-bit mono, for the four-channel row.
    const Bytes ab = pcm16({a, b}, seconds, rate);
    Bytes average(mono.size());
    // Here i counts samples: 2 bytes each in the mono output, 4 bytes per a/b frame in the input.
    for (size_t i = 0; i < average.size() / 2; ++i) {
        int16_t frame[2];
        std::memcpy(frame, &ab[i * 4], sizeof frame);
        // The sum is computed as int, so two 16-bit samples cannot overflow it. Division truncates
        // toward zero: 5 and -8 give -3 / 2 = -1, the same as the four-channel case, -6 / 4 = -1.
        const auto mean = static_cast<int16_t>((frame[0] + frame[1]) / 2);
        std::memcpy(&average[i * 2], &mean, sizeof mean);
    }
    struct Row {
        const char* what;
        Bytes pcm;
        Format format;
        // The mono 16-bit PCM that must give the same text.
        const Bytes* sameAs;
    };
    // Eight-bit input has lost the low bits, so its reference is 16-bit audio with the same loss,
    // not the full mono signal.
    const Bytes monoAs8Bits = truncatedTo8Bits(mono);
    const Row rows[] = {
        {"stereo, both channels alike", pcm16(a, seconds, rate, 2), {rate, 16, 2}, &mono},
        {"six channels alike", pcm16(a, seconds, rate, 6), {rate, 16, 6}, &mono},
        {"eight channels alike, 8-bit", to8Bit(pcm16(a, seconds, rate, 8)), {rate, 8, 8}, &monoAs8Bits},
        {"8-bit mono", to8Bit(mono), {rate, 8, 1}, &monoAs8Bits},
        {"four channels a, b, a, b", pcm16({a, b, a, b}, seconds, rate), {rate, 16, 4}, &average},
    };
    for (const char* algorithm : kAlgorithms) {
        for (const Row& row : rows) {
            const std::string expected = fingerprint(user_, algorithm, *row.sameAs, {rate, 16, 1}).text;
            // Two empty texts would compare equal and prove nothing.
            ASSERT_FALSE(expected.empty()) << algorithm << ": " << row.what;
            // Odd chunks, so frames of every size are split between writes.
            const Fingerprint result = fingerprint(user_, algorithm, row.pcm, row.format, 4099);
            EXPECT_EQ(result.code, GNSDK_SUCCESS) << algorithm << ": " << row.what;
            EXPECT_EQ(result.text, expected) << algorithm << ": " << row.what;
        }
    }
}

TEST_F(GnsdkFeature, APartialFrameWaitsForTheNextWriteAndIsDroppedAtTheEnd) {
    constexpr uint32_t rate = 11025;
    const Bytes pcm = pcm16(noise(31), 4, rate, 3);  // frames of 6 bytes
    const Fingerprint whole = fingerprint(user_, "NanoFAPI-Q", pcm, {rate, 16, 3});
    ASSERT_FALSE(whole.text.empty());

    gnsdk_feature_handle_t feature = nullptr;
    ASSERT_EQ(dsp_.begin(user_, "NanoFAPI-Q", rate, 16, 3, &feature), GNSDK_SUCCESS);
    // Writes of 1, 2, ... 11 bytes over and over: most of them end inside a frame.
    size_t at = 0;
    // The size runs 1 to 11 and wraps, as 11 % 11 + 1 = 1. The last write is cut to what is left.
    for (size_t size = 1; at < pcm.size(); size = size % 11 + 1) {
        const size_t n = std::min(size, pcm.size() - at);
        uint8_t complete = 0;
        ASSERT_EQ(dsp_.write(feature, pcm.data() + at, n, &complete), GNSDK_SUCCESS);
        at += n;
    }
    // Five bytes of a frame that never completes.
    uint8_t complete = 0;
    // The loop has delivered whole frames in total, so these 5 bytes begin a new 6-byte frame, and
    // the text must equal the one made without them.
    ASSERT_EQ(dsp_.write(feature, pcm.data(), 5, &complete), GNSDK_SUCCESS);
    ASSERT_EQ(dsp_.endOfAudio(feature), GNSDK_SUCCESS);
    const char* text = nullptr;
    ASSERT_EQ(dsp_.data(feature, nullptr, &text), GNSDK_SUCCESS);
    EXPECT_EQ(std::string(text), whole.text);
    EXPECT_EQ(dsp_.release(feature), GNSDK_SUCCESS);
}

TEST(Chromaprint, ALoadBindsEveryFunctionOfItsTable) {
    // The load has to have succeeded first; otherwise the check for null members below would say
    // little about the table.
    ASSERT_EQ(gnsdk::cp().error, "");
    EXPECT_EQ(TestSupport::unboundFunctions<gnsdk::ChromaprintFunctions>(gnsdk::cp()), "") << "the members left null, by position";
}

}  // namespace
