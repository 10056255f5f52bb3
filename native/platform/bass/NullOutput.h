#pragma once
// The output where there is no device, or where a setting asks for it: it consumes blocks at the
// output rate by a monotonic clock, so playback, positions, stalls and ends behave as with a device.
// The clock runs at the control header's scale (real time unless a test speeds it up).
// Thread: the mixing thread only.

#include <chrono>

#include "bass/AudioOutput.h"

namespace bass {

class NullOutput : public AudioOutput {
public:
    explicit NullOutput(uint32_t rate) : rate_(rate) {}

    uint32_t rate() const override { return rate_; }
    uint32_t latencyMs() const override;
    bool isNull() const override { return true; }
    bool write(const int16_t* samples, size_t frames) override;
    void rest() override {}
    bool resume() override {
        started_ = false;
        return true;
    }

private:
    uint32_t rate_;
    bool started_ = false;
    double scale_ = 1.0;
    std::chrono::steady_clock::time_point base_;
    uint64_t framesSinceBase_ = 0;
};

}  // namespace bass
