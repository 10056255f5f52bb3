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
    // Nothing will be written for a while: the device may rest (as the sound server then lets the
    // hardware sleep). What was written before still plays out.
    virtual void rest() = 0;
    // Writing goes on after a pause in which nothing was written, or after a rest; false when the
    // device failed to start again (it is gone).
    virtual bool resume() = 0;
};

}  // namespace bass
