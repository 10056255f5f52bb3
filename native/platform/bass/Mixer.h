#pragma once
// Mixes the playing channels into one stereo 16-bit output on a thread of its own, block by block at
// the output's pace, applies each channel's volume, hands each block to the control header's tap and
// writes it out. The output is opened when the first channel plays, not when the mixer starts: a
// process that only decodes (fingerprints, uploads) or has not played yet holds no device and never
// loads the sound system. Once nothing has played for kRestAfter the output rests, so that the sound
// server may suspend the device; the next play starts it again before its first block is written.
// When the device fails (or will not start again), the null output takes over (so positions and
// ends go on) and the device counts as lost.
// Thread: add() and the getters from any thread; the output's open and the mixing on the mixer's
// thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bass/AudioOutput.h"
#include "bass/MixerClock.h"
#include "bass/bass.h"

namespace bass {

class Channel;

class Mixer : public std::enable_shared_from_this<Mixer> {
public:
    // Opens the output at `rate`; never null (the null output where there is no device).
    using OutputOpener = std::function<std::unique_ptr<AudioOutput>()>;

    // Ours: long enough that the gap between two tracks keeps the device running.
    static constexpr std::chrono::seconds kRestAfter{5};

    // The mixing thread keeps the mixer alive until it has stopped. The rest is timed by `clock`.
    static std::shared_ptr<Mixer> start(uint32_t rate, OutputOpener open,
                                        std::shared_ptr<MixerClock> clock = MixerClock::steady());
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Mixes `channel` until it stops playing.
    void add(std::shared_ptr<Channel> channel);
    // Ends mixing and forgets every channel; called on the mixer's thread (from the tap), it lets the
    // thread finish alone.
    void stop();

    bool deviceLost() const { return deviceLost_; }
    // Until the output is open its latency reads 0 and it counts as no null output.
    BASS_INFO info() const;

private:
    Mixer(uint32_t rate, OutputOpener open, std::shared_ptr<MixerClock> clock);
    void run();
    // Waits, with `lock` held, until a channel plays or the mixer stops; the output rests meanwhile
    // once kRestAfter has passed. True when the output is to resume.
    bool waitForChannels(std::unique_lock<std::mutex>& lock);
    void useOutput(std::unique_ptr<AudioOutput> output);
    void loseDevice();

    OutputOpener open_;
    const std::shared_ptr<MixerClock> clock_;
    std::unique_ptr<AudioOutput> output_;   // the mixer thread's; null until the first channel plays
    const uint32_t rate_;
    std::atomic<uint32_t> latencyMs_{0};
    std::atomic<bool> nullOutput_{false};
    std::atomic<bool> deviceLost_{false};

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<Channel>> channels_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace bass
