#pragma once
// Process-wide settings made through the control header: the forced null output or a test's own,
// the null output's clock scale, the clock the mixer rests by, the tap of the mixed samples and the
// network configuration.
// Thread: any.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bass/AudioOutput.h"
#include "bass/MixerClock.h"
#include "hostrules/HostResolverRules.h"

namespace bass {

// What the process entry copies from the browser's network switches, so that URL streams reach a
// host where the browser's own loads do: an authority trusted beside the system store, and the
// host resolver rules (names, Host and certificate checks stay those of the URL).
struct NetConfig {
    std::string extraCaFile;
    std::vector<HostRules::ResolverRule> hostRules;
};

// Opens a test's output at the rate Init asked for; null stands for a device that is not there.
using OutputFactory = std::function<std::unique_ptr<AudioOutput>(uint32_t rate)>;

// Mixed output blocks: interleaved stereo 16-bit samples at the output rate; on the mixing thread.
using SampleTap = std::function<void(const int16_t* samples, size_t frames)>;

class Overrides {
public:
    static Overrides& instance();

    // Also forced by the environment variable TARSEK_AUDIO_OUTPUT=null (for the demo).
    void setForceNullOutput(bool force);
    bool forceNullOutput() const;

    // An output that stands in for the device (and the null output); empty: none.
    void setOutput(OutputFactory open);
    OutputFactory output() const;

    // Null: the steady clock.
    void setMixerClock(std::shared_ptr<MixerClock> clock);
    std::shared_ptr<MixerClock> mixerClock() const;

    // The null output consumes `scale` seconds of audio per second; 1 (real time) by default.
    void setClockScale(double scale);
    double clockScale() const;

    void setTap(SampleTap tap);
    std::shared_ptr<const SampleTap> tap() const;

    void setNetConfig(const NetConfig& config);
    NetConfig netConfig() const;

    void reset();

private:
    mutable std::mutex mutex_;
    bool forceNull_ = false;
    OutputFactory output_;
    std::shared_ptr<MixerClock> mixerClock_;
    std::atomic<double> clockScale_{1.0};
    std::shared_ptr<const SampleTap> tap_;
    NetConfig netConfig_;
};

}  // namespace bass
