#pragma once
// One stream: its decoder, and for a playing channel the feeder thread that decodes ahead into a
// PlayQueue for the mixer; its state (stopped, playing, paused, stalled), position, volume and syncs;
// the download of a URL stream or the procs of a user file. Positions are kept in frames of the
// source; the API turns them into bytes of 16-bit interleaved PCM.
// Thread: every method may be called from any thread. Locks, in order: decodeMutex_ (the decoder),
// then mutex_ (state, queue, syncs). No callback runs under either, except the user-file procs, which
// the decoder calls under decodeMutex_.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bass/CallbackGate.h"
#include "bass/PcmDecoder.h"
#include "bass/PlayQueue.h"
#include "pcm/Resampler.h"
#include "bass/UrlDownload.h"
#include "bass/UserFile.h"
#include "bass/bass.h"

namespace bass {

class Mixer;

class Channel : public std::enable_shared_from_this<Channel> {
public:
    struct Parts {
        HSTREAM handle = 0;
        bool decodeOnly = false;
        std::unique_ptr<PcmDecoder> decoder;
        uint32_t ctype = 0;
        HPLUGIN plugin = 0;
        int64_t bitRate = 0;
        std::shared_ptr<CallbackGate> gate;
        std::shared_ptr<UrlDownload> download;   // URL streams
        std::shared_ptr<UserFile> userFile;      // user files
        int64_t fileSize = -1;                   // local files
        std::shared_ptr<Mixer> mixer;            // playing channels
        uint32_t resumeMs = 0;   // audio gathered after a stall before output goes on
    };

    // Call attach() once the channel is owned by a shared_ptr.
    explicit Channel(Parts parts);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    // Registers for the end of the download (the DOWNLOAD syncs).
    void attach();

    HSTREAM handle() const { return handle_; }
    BASS_CHANNELINFO info() const;

    // Each returns a BASS_ERROR code, BASS_OK on success.
    int play(bool restart);
    int pause();
    int stop();
    DWORD activity() const;
    int getData(void* buffer, DWORD length, DWORD& delivered);
    uint64_t position() const;
    int length(uint64_t& bytes) const;
    int setPosition(uint64_t bytes);
    double bytesToSeconds(uint64_t bytes) const;
    uint64_t secondsToBytes(double seconds) const;
    float volume() const { return volume_; }
    void setVolume(float volume) { volume_ = volume; }
    int addSync(DWORD type, SYNCPROC* proc, void* user, HSYNC& handle);
    int filePosition(DWORD mode, uint64_t& value);
    // Stops output, download and feeder, waits for callbacks running on other threads and closes the
    // user file. Afterwards no callback of the channel runs.
    void shutdown();

    // The mixer's calls, on the mixing thread. mix() adds the channel's next `frames` into `mix`
    // (stereo floats) and appends the syncs that became due to `events`; false once the channel no
    // longer plays. raise() posts those syncs, once the block went to the output.
    struct Event {
        DWORD type;
        DWORD data;
    };
    bool mix(float* mix, size_t frames, std::vector<Event>& events);
    void raise(const std::vector<Event>& events);

    // Runs the syncs of `type` (only the one `only` names, when nonzero); on the sync thread.
    void fireSyncs(DWORD type, DWORD data, HSYNC only);

private:
    enum class State { Stopped, Playing, Paused };
    struct Sync {
        HSYNC handle;
        DWORD type;
        bool oneTime;
        SYNCPROC* proc;
        void* user;
        bool fired;   // a DOWNLOAD sync fires once
    };

    void feed();
    bool reachable(uint64_t frame) const;
    bool starved() const;   // REQUIRES: mutex_
    void postSync(DWORD type, DWORD data, HSYNC only = 0);
    void downloadEnded();

    const HSTREAM handle_;
    const bool decodeOnly_;
    const uint32_t ctype_;
    const HPLUGIN plugin_;
    const uint32_t rate_;
    const uint32_t channels_;
    const uint64_t lengthFrames_;
    const bool lengthKnown_;
    const int64_t bitRate_;
    const int64_t fileSize_;
    const std::shared_ptr<CallbackGate> gate_;
    const std::shared_ptr<UrlDownload> download_;
    const std::shared_ptr<UserFile> userFile_;
    const std::shared_ptr<Mixer> mixer_;
    std::atomic<float> volume_{1.0f};

    // Decoding.
    std::mutex decodeMutex_;
    std::unique_ptr<PcmDecoder> decoder_;      // GUARDED_BY(decodeMutex_)
    std::unique_ptr<pcm::Resampler> toOutput_;      // GUARDED_BY(decodeMutex_): source to the mixer's format
    bool endPosted_ = false;                   // GUARDED_BY(decodeMutex_): a decode channel's END
    std::atomic<uint64_t> decodePosition_{0};  // a decode channel's position, in frames
    std::atomic<bool> decodeEnded_{false};

    // Playback state.
    mutable std::mutex mutex_;
    std::condition_variable feederWake_;
    State state_ = State::Stopped;
    bool stalled_ = false;      // output ran dry waiting for data; gathering before it goes on
    bool starved_ = false;      // the decoder found no data yet (user files)
    bool sourceEnded_ = false;  // the queue holds the last of the stream
    uint64_t positionFrame_ = 0;
    uint64_t generation_ = 0;   // bumped by seeks; the feeder drops what it decoded before one
    int seeksPending_ = 0;
    size_t capacityFrames_ = 0;
    size_t resumeFrames_ = 0;
    PlayQueue queue_;
    bool quit_ = false;
    bool freed_ = false;
    bool downloadEnded_ = false;
    std::thread feeder_;
    std::vector<Sync> syncs_;
};

}  // namespace bass
