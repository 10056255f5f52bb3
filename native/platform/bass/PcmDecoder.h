#pragma once
// A source of 16-bit interleaved PCM at the source's own rate and channel count: the common part
// of the container decoder (FFmpeg's demuxers) and the ADTS decoder of user files. It keeps the
// decoded frames not yet delivered, decodes one step ahead so that the read taking the last frames
// already knows the stream has ended, and counts the frames delivered since the start or a seek.
// Thread: one caller at a time (the channel's decode lock).

extern "C" {
#include <libavutil/frame.h>
}

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pcm/Resampler.h"

namespace bass {

class PcmDecoder {
public:
    virtual ~PcmDecoder();
    PcmDecoder(const PcmDecoder&) = delete;
    PcmDecoder& operator=(const PcmDecoder&) = delete;

    uint32_t rate() const { return rate_; }
    uint32_t channels() const { return channels_; }
    uint32_t frameBytes() const { return channels_ * 2; }
    // Frames of the whole stream: exact (nothing is delivered beyond it) or estimated.
    uint64_t lengthFrames() const { return lengthFrames_; }
    bool lengthExact() const { return lengthExact_; }

    // Copies up to `frames` frames into `out` (null: decodes and discards them). Stops early at the end,
    // or when a user file has nothing yet (waiting() is then true); never waits for user-file data.
    size_t read(int16_t* out, size_t frames);
    // Everything was delivered.
    bool ended() const { return (sourceEnded_ && pendingFrames() == 0) || (lengthExact_ && position_ >= lengthFrames_); }
    // The last read stopped because the source had no data yet.
    bool waiting() const { return waiting_; }
    // Frames delivered since the start, or the frame of the last seek plus those delivered since.
    uint64_t position() const { return position_; }

    // Moves the next read to `frame`; false (and nothing changed) when the source refused.
    bool seek(uint64_t frame);

protected:
    enum class Step { Decoded, Waiting, Ended };

    // Output at `rate` with `channels` in FFmpeg's default order for that count.
    PcmDecoder(uint32_t rate, uint32_t channels);

    // Decodes more of the source through append(); Decoded may have appended nothing.
    virtual Step decodeMore() = 0;
    // Positions the source for `frame`; `exact` when append() will then see true frame numbers.
    virtual bool seekSource(uint64_t frame, bool& exact) = 0;

    // Adds a decoded frame. `firstFrame` is the stream frame number of its first sample (negative for
    // an encoder's delay), or kUnknownFrame; frames before the target of an exact seek are cut.
    void append(const AVFrame* frame, int64_t firstFrame);
    static constexpr int64_t kUnknownFrame = INT64_MIN;

    // An exact length also cuts what a decoder gives beyond it (padding the container marks as such).
    void setLength(uint64_t frames, bool exact) {
        lengthFrames_ = frames;
        lengthExact_ = exact;
    }

private:
    size_t pendingFrames() const { return (pending_.size() - pendingOffset_) / frameBytes(); }
    void step();

    uint32_t rate_;
    uint32_t channels_;
    uint64_t lengthFrames_ = 0;
    bool lengthExact_ = false;
    pcm::Resampler resampler_;
    std::vector<uint8_t> pending_;
    size_t pendingOffset_ = 0;
    bool sourceEnded_ = false;
    bool waiting_ = false;
    uint64_t position_ = 0;
    int64_t cutBefore_ = kUnknownFrame;   // stream frame of an exact seek's target, until reached
};

}  // namespace bass
