#pragma once
// Mixes the playing channels into one stereo 16-bit output on a thread of its own, block by block at
// the output's pace, applies each channel's volume, hands each block to the control header's tap and
// writes it out. The output is opened when the first channel plays, not when the mixer starts: a
// process that only decodes (fingerprints, uploads) or has not played yet holds no device and never
// loads the sound system. Where the first open finds no device, or a setting asks for it, the null
// output plays for the rest of the session. Once nothing has played for kRestAfter the output
// rests, so that the sound server may suspend the device; the next play starts it again before its
// first block is written.
// A device that fails (a sound server that went away) is closed at once, and what plays holds its
// place until a device takes the sound again: nothing is mixed meanwhile, so positions stand where
// the device left them, no end is told before it is heard, and the block the device refused is the
// first the next one gets. A sound server comes back after a restart, so the device is opened
// afresh: at the next play, which waits for it, and while something plays, at most every
// kRetryEvery. Only a play that finds no device then fails. A machine that has no device at all
// plays through the null output instead, in real time.
// Thread: add(), readyToPlay() and the getters from any thread; the output's open, rest, resumption
// and the mixing on the mixer's thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bass/AudioOutput.h"
#include "bass/MixerClock.h"
#include "bass/bass.h"

namespace bass {

class Channel;

class Mixer : public std::enable_shared_from_this<Mixer> {
public:
    // Opens the output: the device, or the null output where a setting asks for it. Null where
    // there is no device, with the reason in `why`.
    using OutputOpener = std::function<std::unique_ptr<AudioOutput>(std::string& why)>;

    // Ours: long enough that the gap between two tracks keeps the device running.
    static constexpr std::chrono::seconds kRestAfter{5};
    // Ours: a lost device is tried again no more often than this while something plays. Each try
    // reads the sound system's devices afresh, which holds up the mixing for a moment.
    static constexpr std::chrono::seconds kRetryEvery{2};
    // Ours: how long a play waits for a resting or lost output to run again. A frozen sound server
    // would otherwise hold the caller for as long as the sound system waits for it.
    static constexpr std::chrono::seconds kStartWait{10};

    // The mixing thread keeps the mixer alive until it has stopped. The rest and the tries of a lost
    // device are timed by `clock`.
    static std::shared_ptr<Mixer> start(uint32_t rate, OutputOpener open,
                                        std::shared_ptr<MixerClock> clock = MixerClock::steady());
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Before a channel is added to play: an output that rests is started again, a lost device is
    // opened again, and the caller waits for that. BASS_OK when the output runs, or will be opened
    // by the first play; BASS_ERROR_BUFLOST when no device could be started or opened (the reason
    // is logged).
    int readyToPlay();
    // Mixes `channel` until it stops playing.
    void add(std::shared_ptr<Channel> channel);
    // Ends mixing and forgets every channel; called on the mixer's thread (from the tap), it lets the
    // thread finish alone.
    void stop();

    // Until the output is open its latency reads 0 and it counts as no null output.
    BASS_INFO info() const;

private:
    enum class OutputState {
        None,      // not opened yet
        Running,   // the device
        Resting,   // the device, stopped after kRestAfter without a play
        Lost,      // no output: the device failed, and what plays holds until one opens again
        Null,      // the null output, chosen at the first play
    };

    Mixer(uint32_t rate, OutputOpener open, std::shared_ptr<MixerClock> clock);
    void run();
    // Waits, with `lock` held, until there is sound to write, a play waits for the output, or the
    // mixer stops; a running device rests meanwhile once kRestAfter has passed. True when it waited.
    bool waitForWork(std::unique_lock<std::mutex>& lock);
    // With `lock` held and the device lost: waits until its next try is due, a play waits for the
    // output, or the mixer stops. Channels that no longer play are let go first; with nothing left
    // to write it returns at once.
    void holdForDevice(std::unique_lock<std::mutex>& lock);
    // A channel playing, or a block the device refused. REQUIRES: mutex_
    bool soundWaits() const;
    // Forgets those of `channels` that were paused or stopped. REQUIRES: mutex_
    void forgetIdle(const std::vector<std::shared_ptr<Channel>>& channels);
    // Brings the output to run before the next block: the first open, a resumption after a rest
    // or a `paused` writing, and, when `tryDevice`, another open of a lost device (its failure
    // logged as a debug line when `quietly`).
    void prepareOutput(bool paused, bool tryDevice, bool quietly);
    void openFirst();
    void openAgain(bool quietly);
    void useOutput(std::unique_ptr<AudioOutput> output, OutputState state);
    void loseDevice();

    OutputOpener open_;
    const std::shared_ptr<MixerClock> clock_;
    std::unique_ptr<AudioOutput> output_;   // the mixer thread's; null until the first channel plays
    const uint32_t rate_;
    std::atomic<uint32_t> latencyMs_{0};
    std::atomic<OutputState> state_{OutputState::None};   // written by the mixer's thread
    MixerClock::TimePoint lastOpen_{};                     // the mixer thread's: of the device
    MixerClock::TimePoint nextTry_{};                      // the mixer thread's: of a lost device
    bool refused_ = false;   // the mixer thread's: the last block mixed is still to be written

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable started_;   // a play's wait for the output is answered
    std::vector<std::shared_ptr<Channel>> channels_;
    uint64_t startsAsked_ = 0;      // plays that waited for the output so far
    uint64_t startsAnswered_ = 0;   // of those, the ones the mixer has answered
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace bass
