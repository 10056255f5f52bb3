#pragma once
// Where the mixer's blocks go: stereo 16-bit frames at the output rate. write() blocks while the
// output is full, so the mixer runs at the output's pace.
// Thread: the mixing thread only.

#include <cstddef>
#include <cstdint>

namespace bass {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual uint32_t rate() const = 0;
    // Milliseconds between a write and its sound.
    virtual uint32_t latencyMs() const = 0;
    virtual bool isNull() const = 0;
    // False when the device failed (it is gone); the frames are then lost.
    virtual bool write(const int16_t* samples, size_t frames) = 0;
    // Writing goes on after a pause in which nothing was written.
    virtual void resume() = 0;
};

}  // namespace bass
