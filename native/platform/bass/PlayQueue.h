#pragma once
// The decoded audio a playing channel holds ready for the mixer: blocks of stereo 16-bit samples at
// the output rate, each tagged with the span of source frames it came from, so that what the mixer
// takes turns back into a source position.
// Thread: none of its own; the channel's lock guards it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace bass {

class PlayQueue {
public:
    // `samples` holds frames of two samples each; the frames came from source frames [from, to).
    void push(std::vector<int16_t> samples, uint64_t from, uint64_t to);
    // Adds up to `frames` frames into `mix` (stereo floats) scaled by `volume`; returns the frames
    // taken and sets `position` to the source frame reached (unchanged when nothing was taken).
    size_t take(float* mix, size_t frames, float volume, uint64_t& position);
    void clear();
    size_t frames() const { return frames_; }

private:
    struct Block {
        std::vector<int16_t> samples;
        size_t offset;   // frames already taken
        uint64_t from;
        uint64_t to;
    };
    std::deque<Block> blocks_;
    size_t frames_ = 0;
};

}  // namespace bass
