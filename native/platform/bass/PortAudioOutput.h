#pragma once
// The system's default output device through PortAudio's blocking stream: stereo, 16-bit, at the
// rate Init asked for. The default device is the system's (its sound server routes it), so output
// follows the system default by construction.
// Thread: opened (at the first play), written and closed by the mixer; one writer.

#include <memory>
#include <string>

#include "bass/AudioOutput.h"

typedef void PaStream;

namespace bass {

class PortAudioOutput : public AudioOutput {
public:
    // Opens the default device when `device` is empty and sets `device` to its name; otherwise
    // only the device of that name. While a sound server is away, the default may be the sound
    // card the server is about to take back; the same name is the server's device once it is back.
    // Null when there is no such device or it refuses the format, with the reason in `why`.
    // PortAudio reads the devices when it is initialised, which each open does once no other
    // output is open: a sound server that came back since the last open is found again.
    static std::unique_ptr<PortAudioOutput> open(uint32_t rate, std::string& device, std::string& why);
    ~PortAudioOutput() override;
    PortAudioOutput(const PortAudioOutput&) = delete;
    PortAudioOutput& operator=(const PortAudioOutput&) = delete;

    uint32_t rate() const override { return rate_; }
    uint32_t latencyMs() const override { return latencyMs_; }
    bool isNull() const override { return false; }
    bool write(const int16_t* samples, size_t frames) override;
    // Stops the stream once what it holds has played: the sound server sees it corked and may
    // suspend the device.
    void rest() override;
    bool resume() override;

private:
    PortAudioOutput(PaStream* stream, uint32_t rate, uint32_t latencyMs) : stream_(stream), rate_(rate), latencyMs_(latencyMs) {}

    PaStream* stream_;
    bool stopped_ = false;
    uint32_t rate_;
    uint32_t latencyMs_;
};

}  // namespace bass
