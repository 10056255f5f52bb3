#pragma once
// Process-wide settings made through the control header: the forced null output, the null output's
// clock scale, the tap of the mixed samples and the network test configuration.
// Thread: any.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace bass {

// What the process entry copies from the client's configuration so that URL streams reach a local
// stand-in service: an authority trusted beside the system store, and hosts whose connections go
// to 127.0.0.1 at a port (names, Host and certificate checks stay those of the URL).
struct NetTestConfig {
    std::string extraCaFile;
    std::map<std::string, int> loopbackPorts;
};

// Mixed output blocks: interleaved stereo 16-bit samples at the output rate; on the mixing thread.
using SampleTap = std::function<void(const int16_t* samples, size_t frames)>;

class Overrides {
public:
    static Overrides& instance();

    // Also forced by the environment variable TARSEK_AUDIO_OUTPUT=null (for the demo).
    void setForceNullOutput(bool force);
    bool forceNullOutput() const;

    // The null output consumes `scale` seconds of audio per second; 1 (real time) by default.
    void setClockScale(double scale);
    double clockScale() const;

    void setTap(SampleTap tap);
    std::shared_ptr<const SampleTap> tap() const;

    void setNetTest(const NetTestConfig& config);
    NetTestConfig netTest() const;

    void reset();

private:
    mutable std::mutex mutex_;
    bool forceNull_ = false;
    std::atomic<double> clockScale_{1.0};
    std::shared_ptr<const SampleTap> tap_;
    NetTestConfig netTest_;
};

}  // namespace bass
