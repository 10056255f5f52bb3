/*
 * Carries audio from a decoder to the mixer, or straight to the caller of getData() when the
 * channel is decode-only. For playback a feeder thread decodes, resamples to the output rate and
 * fills queue_, and mix() empties it. mutex_ guards the queue, the play state and the syncs, while
 * decodeMutex_ guards the decoder and resampler, so mix() need not wait for a slow decode.
 * setPosition() raises generation_, by which the feeder knows to drop a block it had in hand. Ends
 * and stalls are posted to the SyncDispatcher, which runs fireSyncs().
 */
#include "bass/Channel.h"

#include <algorithm>
#include <cmath>

#include "bass/Faults.h"
#include "bass/Handles.h"
#include "bass/Mixer.h"
#include "bass/SyncDispatcher.h"

namespace bass {
namespace {

// Ours: the feeder decodes this much per step and keeps at least this much decoded ahead.
constexpr size_t kStepFrames = 4096;
constexpr uint32_t kBufferMs = 500;
// A user file that answered "nothing yet" is asked again after this long.
constexpr auto kRetry = std::chrono::milliseconds(10);

}  // namespace

Channel::Channel(Parts parts)
    : handle_(parts.handle),
      decodeOnly_(parts.decodeOnly),
      ctype_(parts.ctype),
      plugin_(parts.plugin),
      rate_(parts.decoder->rate()),
      channels_(parts.decoder->channels()),
      lengthFrames_(parts.decoder->lengthFrames()),
      lengthKnown_(parts.decoder->lengthExact() || parts.decoder->lengthFrames() > 0),
      bitRate_(parts.bitRate),
      fileSize_(parts.fileSize),
      gate_(std::move(parts.gate)),
      download_(std::move(parts.download)),
      userFile_(std::move(parts.userFile)),
      mixer_(std::move(parts.mixer)),
      decoder_(std::move(parts.decoder)) {
    // A source that has already ended reports a decode-only channel as stopped from the start.
    decodeEnded_ = decoder_->ended();
    if (mixer_) {
        const uint32_t outRate = mixer_->info().freq;
        toOutput_ = std::make_unique<pcm::Resampler>(pcm::SampleSpec::s16(outRate, 2));
        resumeFrames_ = static_cast<size_t>(uint64_t{parts.resumeMs} * outRate / 1000);
        // The capacity stays a quarter of a second above the resume level, or the feeder could
        // stop before a stalled channel had enough to go on. At 44100 Hz, a resumeMs of 100 gives
        // 4410 to resume and 22050 of capacity; 400 gives 17640 and 28665.
        capacityFrames_ = std::max<size_t>(uint64_t{kBufferMs} * outRate / 1000, resumeFrames_ + outRate / 4);
    }
}

Channel::~Channel() { shutdown(); }

// Kept out of the constructor because shared_from_this() needs a shared_ptr that already owns the
// channel. The download gets a weak pointer, so it does not keep a dropped channel alive.
void Channel::attach() {
    if (!download_) return;
    std::weak_ptr<Channel> weak = shared_from_this();
    if (!download_->onEnded([weak] {
            if (auto self = weak.lock()) self->downloadEnded();
        })) {
        // The callback was not taken because the download is already over; the flag lets addSync()
        // report that to a sync added later.
        std::lock_guard<std::mutex> lock(mutex_);
        downloadEnded_ = true;
    }
}

BASS_CHANNELINFO Channel::info() const { return BASS_CHANNELINFO{rate_, channels_, decodeOnly_ ? BASS_STREAM_DECODE : 0, ctype_, plugin_}; }

int Channel::play(bool restart) {
    if (decodeOnly_) return BASS_ERROR_DECODE;
    if (int code = Faults::instance().takeNextPlay()) return code;
    if (int code = mixer_->readyToPlay()) return code;
    // The seek comes before the lock below, since setPosition() takes mutex_ itself. It also
    // applies to a channel that is already playing.
    if (restart) {
        if (int code = setPosition(0)) return code;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (freed_) return BASS_ERROR_HANDLE;
        if (state_ == State::Playing) return BASS_OK;
        state_ = State::Playing;
        // One feeder serves the channel through later pauses and stops. It holds a reference, so
        // the channel outlives the thread's use of it.
        if (!feeder_.joinable()) feeder_ = std::thread([self = shared_from_this()] { self->feed(); });
    }
    feederWake_.notify_all();
    mixer_->add(shared_from_this());
    return BASS_OK;
}

int Channel::pause() {
    if (decodeOnly_) return BASS_ERROR_DECODE;
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::Playing) return BASS_ERROR_NOPLAY;
    // The queue and the position are kept, so the next play() goes on from here; mix() answers
    // false until then.
    state_ = State::Paused;
    return BASS_OK;
}

int Channel::stop() {
    if (decodeOnly_) return BASS_OK;
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = State::Stopped;
    return BASS_OK;
}

DWORD Channel::activity() const {
    if (decodeOnly_) return decodeEnded_ ? BASS_ACTIVE_STOPPED : BASS_ACTIVE_PLAYING;
    std::lock_guard<std::mutex> lock(mutex_);
    switch (state_) {
    case State::Playing: return stalled_ ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING;
    case State::Paused: return BASS_ACTIVE_PAUSED;
    case State::Stopped: break;
    }
    return BASS_ACTIVE_STOPPED;
}

int Channel::getData(void* buffer, DWORD length, DWORD& delivered) {
    if (!decodeOnly_) return BASS_ERROR_NOTAVAIL;
    // The top bits would be flags asking for other data (floats, FFTs); a caller's buffer is never
    // that large, so nothing is written on a guess.
    if (length & 0xF0000000) return BASS_ERROR_ILLPARAM;
    std::lock_guard<std::mutex> lock(decodeMutex_);
    if (decoder_->ended()) return BASS_ERROR_ENDED;
    // The length is rounded down to whole frames: 4098 bytes of stereo ask for 1024 frames and
    // deliver at most 4096 bytes.
    const size_t frames = decoder_->read(static_cast<int16_t*>(buffer), length / (channels_ * 2));
    delivered = static_cast<DWORD>(frames * channels_ * 2);
    decodePosition_ = decoder_->position();
    decodeEnded_ = decoder_->ended();
    // The end is posted once; a successful seek clears endPosted_, so reaching the end again posts
    // it again.
    if (decodeEnded_ && !endPosted_) {
        endPosted_ = true;
        postSync(BASS_SYNC_END, 0);
    }
    return BASS_OK;
}

uint64_t Channel::position() const {
    if (decodeOnly_) return decodePosition_ * channels_ * 2;
    std::lock_guard<std::mutex> lock(mutex_);
    return positionFrame_ * channels_ * 2;
}

int Channel::length(uint64_t& bytes) const {
    if (!lengthKnown_) return BASS_ERROR_NOTAVAIL;
    bytes = lengthFrames_ * channels_ * 2;
    return BASS_OK;
}

// A URL stream seeks only within what it has downloaded: the target's offset in the file is taken
// in proportion to the length, or from the bit rate where the size is not known.
bool Channel::reachable(uint64_t frame) const {
    const auto body = download_->body();
    // No more bytes will come, so no estimate is needed and the decoder's own seek decides.
    if (body->ended()) return true;
    const int64_t total = body->expected();
    // With the size known, a quarter of the way into 4,000,000 bytes needs 1,000,000 downloaded.
    // From the bit rate, 10 seconds at 128000 bits per second need 160,000.
    long double offset;
    if (lengthKnown_ && lengthFrames_ && total > 0)
        offset = static_cast<long double>(frame) / lengthFrames_ * total;
    else if (bitRate_ > 0)
        offset = static_cast<long double>(frame) / rate_ * bitRate_ / 8;
    else
        return false;
    return offset <= body->size();
}

int Channel::setPosition(uint64_t bytes) {
    const uint64_t frame = bytes / (channels_ * 2);
    if (lengthKnown_ && frame > lengthFrames_) return BASS_ERROR_POSITION;
    if (download_ && !reachable(frame)) return BASS_ERROR_POSITION;
    if (!decodeOnly_) {
        // What the feeder decoded before the seek is dropped, and it decodes nothing until it is done.
        std::lock_guard<std::mutex> lock(mutex_);
        // A count rather than a flag, so that with overlapping seeks the feeder stays idle until
        // the last one is done.
        ++seeksPending_;
        ++generation_;
        queue_.clear();
        sourceEnded_ = false;
        starved_ = false;
    }
    // A feeder waiting for downloaded bytes lets go of the decoder.
    if (download_) download_->body()->interrupt();
    bool moved;
    {
        std::lock_guard<std::mutex> lock(decodeMutex_);
        // The interrupt is lifted only once the decoder lock is held, when the feeder has let go,
        // and before the seek, which may need to read.
        if (download_) download_->body()->resume();
        moved = decoder_->seek(frame);
        if (moved) {
            // The resampler still holds samples from the old position, which would otherwise sound
            // at the start of the new one.
            if (toOutput_) toOutput_->reset();
            decodePosition_ = frame;
            decodeEnded_ = decoder_->ended();
            endPosted_ = false;
        }
    }
    if (!decodeOnly_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --seeksPending_;
            if (moved) positionFrame_ = frame;
        }
        // The feeder sleeps while a seek is pending, so it must be woken once the count has
        // dropped.
        feederWake_.notify_all();
    }
    return moved ? BASS_OK : BASS_ERROR_POSITION;
}

double Channel::bytesToSeconds(uint64_t bytes) const { return static_cast<double>(bytes / (channels_ * 2)) / rate_; }

uint64_t Channel::secondsToBytes(double seconds) const {
    // Rounds down to a whole frame before scaling: half a second of 44100 Hz stereo is 22050
    // frames, or 88200 bytes.
    return static_cast<uint64_t>(std::floor(seconds * rate_)) * channels_ * 2;
}

int Channel::addSync(DWORD type, SYNCPROC* proc, void* user, HSYNC& handle) {
    // The one-time flag is stripped first, so that the type check, the injected failure and the
    // later match in fireSyncs() see the bare type.
    const DWORD base = type & ~BASS_SYNC_ONETIME;
    if (!proc || (base != BASS_SYNC_END && base != BASS_SYNC_STALL && base != BASS_SYNC_DOWNLOAD)) return BASS_ERROR_ILLPARAM;
    if (int code = Faults::instance().sync(base)) return code;
    std::lock_guard<std::mutex> lock(mutex_);
    if (freed_) return BASS_ERROR_HANDLE;
    handle = newHandle();
    syncs_.push_back(Sync{handle, base, (type & BASS_SYNC_ONETIME) != 0, proc, user, false});
    // The download may have ended while the creation still ran; the sync still hears of it.
    if (base == BASS_SYNC_DOWNLOAD && downloadEnded_) postSync(BASS_SYNC_DOWNLOAD, 0, handle);
    return BASS_OK;
}

int Channel::filePosition(DWORD mode, uint64_t& value) {
    if (mode != BASS_FILEPOS_DOWNLOAD && mode != BASS_FILEPOS_END) return BASS_ERROR_ILLPARAM;
    if (download_) {
        const auto body = download_->body();
        if (mode == BASS_FILEPOS_DOWNLOAD) {
            value = body->size();
            return BASS_OK;
        }
        // Without a Content-Length the size is known once the whole body has arrived.
        if (body->expected() >= 0)
            value = static_cast<uint64_t>(body->expected());
        else if (body->complete())
            value = body->size();
        else
            return BASS_ERROR_NOTAVAIL;
        return BASS_OK;
    }
    // Without a download there is no downloaded amount to report, and only the total size is
    // answered below.
    if (mode == BASS_FILEPOS_DOWNLOAD) return BASS_ERROR_NOTAVAIL;
    if (userFile_) {
        std::optional<uint64_t> length = userFile_->length();
        if (!length) return BASS_ERROR_HANDLE;
        value = *length;
        return BASS_OK;
    }
    value = static_cast<uint64_t>(fileSize_);
    return BASS_OK;
}

// Runs once, from an explicit free or the destructor, and the order matters. quit_ is set under
// the lock so the feeder cannot miss it, and the download is cancelled before the joins so that
// they do not wait for the network. The user file is closed after the feeder has been joined, as
// the feeder reads from it.
void Channel::shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (freed_) return;
        freed_ = true;
        quit_ = true;
        state_ = State::Stopped;
    }
    feederWake_.notify_all();
    if (download_) download_->cancel();
    gate_->close();
    if (feeder_.joinable()) {
        // The feeder holds a reference, so the last one may be dropped on its own thread, which
        // cannot join itself.
        if (feeder_.get_id() == std::this_thread::get_id())
            feeder_.detach();
        else
            feeder_.join();
    }
    if (download_) download_->join();
    if (userFile_) userFile_->close();
}

// A feeder blocked on a download cannot set starved_, as it is still inside the decoder's read, so
// the download is asked directly.
bool Channel::starved() const { return starved_ || (download_ && download_->body()->readerWaiting()); }

// Answers whether the channel is still playing. Events are only collected here, under the lock,
// and are posted by raise().
bool Channel::mix(float* mix, size_t frames, std::vector<Event>& events) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (freed_ || state_ != State::Playing) return false;
    // A seek under way has emptied the queue; that is neither a stall nor the end.
    if (seeksPending_) return true;
    // A stalled channel stays silent until the resume level is reached, so it does not stutter on
    // each small arrival. Once the source has ended no more will come, and what is left is played.
    if (stalled_ && queue_.frames() < resumeFrames_ && !sourceEnded_) return true;
    if (stalled_) {
        stalled_ = false;
        events.push_back({BASS_SYNC_STALL, 1});
    }
    queue_.take(mix, frames, volume_, positionFrame_);
    // Waking the feeder below half capacity lets it sleep through several blocks: with 22050
    // frames of capacity, until fewer than 11025 are left.
    if (queue_.frames() < capacityFrames_ / 2) feederWake_.notify_one();
    // The end needs both an empty queue and an ended source. An empty queue alone counts as a
    // stall only when the source lacks data, not when the decoder is merely late.
    if (queue_.frames() == 0 && sourceEnded_) {
        state_ = State::Stopped;
        events.push_back({BASS_SYNC_END, 0});
    } else if (queue_.frames() == 0 && starved() && !stalled_) {
        stalled_ = true;
        events.push_back({BASS_SYNC_STALL, 0});
    }
    return state_ == State::Playing;
}

void Channel::raise(const std::vector<Event>& events) {
    for (const Event& e : events) postSync(e.type, e.data);
}

void Channel::feed() {
    const pcm::SampleSpec in = pcm::SampleSpec::s16(rate_, channels_);
    std::vector<int16_t> pcm(kStepFrames * channels_);
    for (;;) {
        uint64_t generation;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            feederWake_.wait(lock, [this] { return quit_ || (!seeksPending_ && !sourceEnded_ && queue_.frames() < capacityFrames_); });
            if (quit_) return;
            generation = generation_;
        }
        std::vector<uint8_t> out;
        uint64_t from;
        uint64_t to;
        bool ended;
        bool waiting;
        {
            std::lock_guard<std::mutex> lock(decodeMutex_);
            // Both positions are in source frames, while the samples queued with them are at the
            // output rate.
            from = decoder_->position();
            const size_t n = decoder_->read(pcm.data(), kStepFrames);
            to = decoder_->position();
            ended = decoder_->ended();
            waiting = decoder_->waiting();
            const uint8_t* planes[] = {reinterpret_cast<const uint8_t*>(pcm.data())};
            toOutput_->convert(planes, static_cast<int>(n), in, out);
            // The resampler holds back a few samples for its filter; at the end they are flushed
            // so the tail is not cut off.
            if (ended) toOutput_->drain(out);
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (generation != generation_) continue;
        std::vector<int16_t> samples(out.size() / sizeof(int16_t));
        std::copy_n(reinterpret_cast<const int16_t*>(out.data()), samples.size(), samples.data());
        queue_.push(std::move(samples), from, to);
        // Set under the same lock as the push, so mix() cannot see the end before the last samples
        // are in the queue.
        sourceEnded_ = ended;
        starved_ = waiting;
        // Without this pause the loop would spin, as the queue is below capacity and nothing else
        // holds the feeder back. A quit or a seek cuts it short.
        if (waiting) feederWake_.wait_for(lock, kRetry, [&] { return quit_ || generation != generation_; });
    }
}

void Channel::postSync(DWORD type, DWORD data, HSYNC only) {
    // The posted task holds a reference, so the channel exists until the task has run. An `only`
    // of 0 addresses every sync of the type.
    SyncDispatcher::instance().post([self = shared_from_this(), type, data, only] { self->fireSyncs(type, data, only); });
}

void Channel::downloadEnded() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The flag is set before posting: a sync added earlier is found by fireSyncs(), and one
        // added later sees the flag and posts for itself.
        downloadEnded_ = true;
    }
    postSync(BASS_SYNC_DOWNLOAD, 0);
}

void Channel::fireSyncs(DWORD type, DWORD data, HSYNC only) {
    // Due syncs are copied under the lock and called without it, as a callback may call back into
    // the channel, which takes mutex_ again.
    std::vector<Sync> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (freed_) return;
        for (auto it = syncs_.begin(); it != syncs_.end();) {
            if (it->type != type || (only && it->handle != only) || it->fired) {
                ++it;
                continue;
            }
            due.push_back(*it);
            if (it->oneTime) {
                it = syncs_.erase(it);
                continue;
            }
            // A download's end can be posted twice for one sync, by addSync() and by
            // downloadEnded(), so it is marked as done. Ends and stalls may recur and stay armed.
            it->fired = type == BASS_SYNC_DOWNLOAD;
            ++it;
        }
    }
    for (const Sync& s : due) {
        // The gate is passed anew for each callback, because an earlier one may have freed the
        // channel; the rest are then not called.
        CallbackGate::Pass pass(*gate_);
        if (!pass.passed()) return;
        s.proc(s.handle, handle_, data, s.user);
    }
}

}  // namespace bass
