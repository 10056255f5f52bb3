#pragma once
// Mixes the playing channels into one stereo 16-bit output on a thread of its own, block by block at
// the output's pace, applies each channel's volume, hands each block to the control header's tap and
// writes it out. When the device fails, the null output takes over (so positions and ends go on) and
// the device counts as lost.
// Thread: add() and the getters from any thread; mixing on the mixer's thread.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bass/AudioOutput.h"
#include "bass/bass.h"

namespace bass {

class Channel;

class Mixer : public std::enable_shared_from_this<Mixer> {
public:
    // The mixing thread keeps the mixer alive until it has stopped.
    static std::shared_ptr<Mixer> start(std::unique_ptr<AudioOutput> output);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Mixes `channel` until it stops playing.
    void add(std::shared_ptr<Channel> channel);
    // Ends mixing and forgets every channel; called on the mixer's thread (from the tap), it lets the
    // thread finish alone.
    void stop();

    bool deviceLost() const { return deviceLost_; }
    BASS_INFO info() const;

private:
    explicit Mixer(std::unique_ptr<AudioOutput> output);
    void run();

    std::unique_ptr<AudioOutput> output_;   // the mixer thread's, once started
    const uint32_t rate_;
    std::atomic<uint32_t> latencyMs_;
    std::atomic<bool> nullOutput_;
    std::atomic<bool> deviceLost_{false};

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<Channel>> channels_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace bass
