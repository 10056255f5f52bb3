// The segment buffer's frame index, sample rate, duration and seek index, and the pre-buffer
// builder's one early copy, on hand-made ADTS frames and a hand-moved clock.
#include <gtest/gtest.h>

#include <vector>

#include "audio/SegmentBufferBuilder.h"

using namespace Vorlyn;
using namespace Vorlyn::Audio;

namespace {

// One ADTS frame of `length` bytes (header included) at the sampling-frequency index `rateIndex`.
std::vector<uint8_t> adtsFrame(uint32_t length, uint32_t rateIndex = 4) {
    // The filler 0x11 never equals the sync byte 0xFF, so only the first byte of a frame can look
    // like a frame start. `length` must be at least 7, since the header is written up to index 6.
    std::vector<uint8_t> frame(length, 0x11);
    frame[0] = 0xFF;
    frame[1] = 0xF1;
    frame[2] = static_cast<uint8_t>((1 << 6) | (rateIndex << 2));
    // The frame length is a 13-bit field spread over three bytes. For 100, byte 3 gets 0 in its
    // low two bits, byte 4 gets 100 >> 3 = 12, and byte 5 gets the remaining 4 in its top three
    // bits, which makes it 0x9F.
    frame[3] = static_cast<uint8_t>((2 << 6) | ((length >> 11) & 0x03));
    frame[4] = static_cast<uint8_t>(length >> 3);
    frame[5] = static_cast<uint8_t>(((length & 0x07) << 5) | 0x1F);
    frame[6] = 0xFC;
    return frame;
}

// The frames lie back to back, so frame i starts at i * length. The offsets the tests expect, such
// as 0, 100 and 200, follow from this.
std::vector<uint8_t> frames(int count, uint32_t length = 100, uint32_t rateIndex = 4) {
    std::vector<uint8_t> all;
    for (int i = 0; i < count; ++i) {
        const std::vector<uint8_t> one = adtsFrame(length, rateIndex);
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

TEST(SegmentBuffer, IndexesFrameStartsAlikeHoweverTheBytesAreSplit) {
    const std::vector<uint8_t> data = frames(3);
    SegmentBuffer whole(0, 0);
    whole.write(data.data(), static_cast<uint32_t>(data.size()));
    // The last frame's header is in, with fewer than 7 bytes after it: it is found all the same.
    EXPECT_EQ(whole.frameOffsets(), (std::vector<uint32_t>{0, 100, 200}));
    // The split runs from 1 to 299, so the cut falls inside headers as well as inside payloads. A
    // header that arrives in two writes must still be found, and found once.
    for (uint32_t split = 1; split < data.size(); ++split) {
        SegmentBuffer parts(0, 0);
        parts.write(data.data(), split);
        parts.write(data.data() + split, static_cast<uint32_t>(data.size()) - split);
        ASSERT_EQ(parts.frameOffsets(), whole.frameOffsets()) << "split at " << split;
    }
    SegmentBuffer bytes(0, 0);
    for (uint8_t b : data)
        bytes.write(&b, 1);
    EXPECT_EQ(bytes.frameOffsets(), whole.frameOffsets());
    EXPECT_EQ(bytes.lastFrameOffset(), 200u);

    SegmentBuffer small(0, 0);
    small.write(data.data(), 7);
    EXPECT_TRUE(small.frameOffsets().empty()) << "7 bytes or fewer are not indexed";
    // The eighth byte is enough for the frame at 0 to be indexed, although 92 of its 100 bytes are
    // still to come.
    small.write(data.data() + 7, 1);
    EXPECT_EQ(small.frameOffsets().size(), 1u);
}

TEST(SegmentBuffer, AFrameClaimingNoLengthDoesNotStopTheScan) {
    std::vector<uint8_t> data = adtsFrame(7);
    // The three masks clear just the 13 length bits and leave the rest of the header intact. The
    // frame still counts as a start at 0, and the scan goes on to the real frames at 7 and 7 + 100
    // = 107.
    data[3] &= 0xFC;
    data[4] = 0;
    data[5] &= 0x1F;
    const std::vector<uint8_t> after = frames(2);
    data.insert(data.end(), after.begin(), after.end());
    SegmentBuffer buffer(0, 0);
    buffer.write(data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(buffer.frameOffsets(), (std::vector<uint32_t>{0, 7, 107}));
}

TEST(SegmentBuffer, RatesDurationsAndSeekIndexesFollowTheSamplingFrequencyTable) {
    const struct {
        uint32_t rateIndex;
        bool known;
        uint32_t hz;
    } rows[] = {{0, true, 96000}, {4, true, 44100}, {8, true, 16000}, {12, true, 7350}, {13, false, 0}, {14, false, 0}, {15, false, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rateIndex);
        const std::vector<uint8_t> data = frames(43, 20, row.rateIndex);
        SegmentBuffer buffer(5, 0);
        buffer.write(data.data(), static_cast<uint32_t>(data.size()));
        uint32_t hz = 0, index = 0;
        double seconds = 0;
        EXPECT_EQ(buffer.sampleRate(hz), row.known);
        EXPECT_EQ(buffer.duration(seconds), row.known);
        EXPECT_EQ(buffer.frameIndexForTime(1.0, index), row.known);
        if (!row.known)
            continue;
        EXPECT_EQ(hz, row.hz);
        EXPECT_DOUBLE_EQ(seconds, 43.0 * 1024 / row.hz);
        // A frame holds 1024 samples, so one second lies rate / 1024 frames in, rounded down: 43
        // at 44100 Hz and 93 at 96000 Hz. Only 43 frames were written, so the index is not limited
        // to the frames present.
        EXPECT_EQ(index, row.hz >> 10);
    }
    const std::vector<uint8_t> data = frames(2);
    SegmentBuffer buffer(5, 0);
    buffer.write(data.data(), static_cast<uint32_t>(data.size()));
    uint32_t index = 7;
    EXPECT_FALSE(buffer.frameIndexForTime(-0.5, index)) << "a negative time";
    // At 44100 Hz this time is far more samples than 32 bits can count. The expected index is the
    // largest 32-bit sample count divided by 1024, which is 4194303.
    EXPECT_TRUE(buffer.frameIndexForTime(1e12, index));
    EXPECT_EQ(index, UINT32_MAX >> 10) << "a time beyond any segment lies past every frame";
    EXPECT_EQ(buffer.nextSequenceIndex(), 6);

    SegmentBuffer garbage(0, 0);
    const uint8_t text[] = "not an ADTS stream at all";
    garbage.write(text, sizeof text);
    uint32_t hz = 0;
    EXPECT_FALSE(garbage.sampleRate(hz));
}

TEST(SegmentBuffer, ReadsCopyWhatLiesBetweenTheOffsetAndTheEnd) {
    const std::vector<uint8_t> data = frames(1);
    SegmentBuffer buffer(0, 0);
    buffer.write(data.data(), 100);
    uint8_t out[64] = {};
    EXPECT_EQ(buffer.read(out, 64, 0), 64u);
    EXPECT_EQ(buffer.read(out, 64, 90), 10u);
    // The first read left the sync byte 0xFF in out[0], so finding the filler here shows that the
    // second read copied from offset 90 to the start of `out`.
    EXPECT_EQ(out[0], data[90]);
    EXPECT_EQ(buffer.read(out, 64, 100), 0u);
    EXPECT_TRUE(buffer.isAtEnd(100));
    EXPECT_FALSE(buffer.isValidOffset(100));
    EXPECT_TRUE(buffer.isValidOffset(99));
}

TEST(PreBuffSegmentBuilder, HandsOutOneCopyOfMoreThanTheThresholdThatCameFasterThanRealTime) {
    // 3.1 s of audio at 44.1 kHz is 134 frames (3.11 s); 129 frames are 2.996 s.
    const struct {
        const char* name;
        int seconds;  // elapsed before the write
        int framesWritten;
        bool delivered;
    } rows[] = {
        {"3.1 s after 2 s", 2, 134, true},
        {"3.1 s after 4 s (slower than real time)", 4, 134, false},
        {"not above the threshold", 0, 129, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UrlRequestStats::TimePoint now{};
        std::vector<std::shared_ptr<SegmentBuffer>> copies;
        auto buffer = std::make_shared<SegmentBuffer>(3, 0);
        PreBuffSegmentBuilder builder([&](std::shared_ptr<SegmentBuffer> copy) { copies.push_back(copy); }, 3.0,
                                      [&] { return now; });
        // The clock moves only after the builder has its buffer, so the row's seconds pass between
        // that call and the write.
        builder.setSegmentBuffer(buffer);
        now += std::chrono::seconds(row.seconds);
        const std::vector<uint8_t> data = frames(row.framesWritten, 20);
        EXPECT_EQ(builder.write(data.data(), static_cast<uint32_t>(data.size())), static_cast<int32_t>(data.size()));
        ASSERT_EQ(copies.size(), row.delivered ? 1u : 0u);
        if (!row.delivered)
            continue;
        // More audio never gives a second copy.
        builder.write(data.data(), static_cast<uint32_t>(data.size()));
        EXPECT_EQ(copies.size(), 1u);
        EXPECT_NE(copies[0], buffer) << "a copy, not the buffer still being filled";
        // The copy keeps the size it had when it was handed out, while the buffer goes on to hold
        // both writes.
        EXPECT_EQ(copies[0]->size(), data.size());
        EXPECT_EQ(copies[0]->sequenceIndex(), 3);
        EXPECT_EQ(buffer->size(), 2 * data.size());
    }
}

}  // namespace
