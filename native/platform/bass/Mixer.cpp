#include "bass/Mixer.h"

#include <algorithm>
#include <cmath>

#include "bass/Channel.h"
#include "bass/Log.h"
#include "bass/NullOutput.h"
#include "bass/Overrides.h"

namespace bass {

std::shared_ptr<Mixer> Mixer::start(uint32_t rate, OutputOpener open, std::shared_ptr<MixerClock> clock) {
    std::shared_ptr<Mixer> mixer(new Mixer(rate, std::move(open), std::move(clock)));
    mixer->thread_ = std::thread([self = mixer] { self->run(); });
    return mixer;
}

Mixer::Mixer(uint32_t rate, OutputOpener open, std::shared_ptr<MixerClock> clock)
    : open_(std::move(open)), clock_(std::move(clock)), rate_(rate) {}

Mixer::~Mixer() { stop(); }

int Mixer::readyToPlay() {
    const OutputState state = state_;
    if (state != OutputState::Resting && state != OutputState::Lost) return BASS_OK;
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t ask = ++startsAsked_;
    wake_.notify_one();
    if (!started_.wait_for(lock, kStartWait, [&] { return stopping_ || startsAnswered_ >= ask; })) {
        logLine("the audio output did not start in time");
        return BASS_ERROR_BUFLOST;
    }
    return state_ == OutputState::Lost ? BASS_ERROR_BUFLOST : BASS_OK;
}

void Mixer::add(std::shared_ptr<Channel> channel) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::find(channels_.begin(), channels_.end(), channel) == channels_.end()) channels_.push_back(std::move(channel));
    }
    wake_.notify_one();
}

void Mixer::stop() {
    std::vector<std::shared_ptr<Channel>> released;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        released.swap(channels_);
    }
    wake_.notify_one();
    started_.notify_all();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

void Mixer::useOutput(std::unique_ptr<AudioOutput> output, OutputState state) {
    output_ = std::move(output);
    latencyMs_ = output_->latencyMs();
    state_ = state;
}

void Mixer::openFirst() {
    std::string why;
    std::unique_ptr<AudioOutput> output = open_(why);
    if (!output) {
        logLine("no audio output: " + why);
        output = std::make_unique<NullOutput>(rate_);
    }
    const bool null = output->isNull();
    if (null)
        logLine("playing through the null output");
    else
        lastOpen_ = clock_->now();
    useOutput(std::move(output), null ? OutputState::Null : OutputState::Running);
}

void Mixer::openAgain(bool quietly) {
    std::string why = "no default device";
    std::unique_ptr<AudioOutput> device = open_(why);
    const auto now = clock_->now();
    nextTry_ = now + kRetryEvery;
    if (device && !device->isNull()) {
        lastOpen_ = now;
        useOutput(std::move(device), OutputState::Running);
        logLine("the audio output is open again");
        return;
    }
    (quietly ? logDebug : logLine)("no audio output: " + why);
}

void Mixer::loseDevice() {
    // Closed before another is opened: only then does the sound system read its devices afresh.
    output_.reset();
    state_ = OutputState::Lost;
    // A device that has run for a while is tried again at once (its server may be back already);
    // one that fails as soon as it opens waits its turn.
    nextTry_ = lastOpen_ + kRetryEvery;
}

void Mixer::prepareOutput(bool paused, bool tryDevice, bool quietly) {
    if (state_ == OutputState::None) {
        openFirst();
        return;
    }
    if (state_ == OutputState::Lost) {
        if (tryDevice) openAgain(quietly);
        return;
    }
    if (paused || state_ == OutputState::Resting) {
        if (!output_->resume()) {
            loseDevice();
            openAgain(false);
            return;
        }
        if (state_ == OutputState::Resting) state_ = OutputState::Running;
    }
}

bool Mixer::soundWaits() const { return !channels_.empty() || refused_; }

void Mixer::forgetIdle(const std::vector<std::shared_ptr<Channel>>& channels) {
    // A channel played again since it finished stays: play() sets its state before adding it.
    for (const auto& channel : channels)
        if (channel->activity() == BASS_ACTIVE_STOPPED || channel->activity() == BASS_ACTIVE_PAUSED)
            channels_.erase(std::remove(channels_.begin(), channels_.end(), channel), channels_.end());
}

void Mixer::holdForDevice(std::unique_lock<std::mutex>& lock) {
    // A channel paused, stopped or freed while it was held needs no device.
    forgetIdle(std::vector<std::shared_ptr<Channel>>(channels_));
    if (!soundWaits()) return;
    clock_->waitUntil(wake_, lock, nextTry_, [this] { return stopping_ || startsAsked_ != startsAnswered_; });
}

bool Mixer::waitForWork(std::unique_lock<std::mutex>& lock) {
    const auto ready = [this] { return stopping_ || soundWaits() || startsAsked_ != startsAnswered_; };
    if (ready()) return false;
    if (state_ == OutputState::Running && !clock_->waitUntil(wake_, lock, clock_->now() + kRestAfter, ready)) {
        // Resting before the rest is done: a play meanwhile waits for the resumption.
        state_ = OutputState::Resting;
        // Outside the lock: stopping waits for what the device holds to play out.
        lock.unlock();
        output_->rest();
        lock.lock();
    }
    wake_.wait(lock, ready);
    return true;
}

BASS_INFO Mixer::info() const {
    const OutputState state = state_;
    return BASS_INFO{rate_, 2, latencyMs_, state == OutputState::Lost || state == OutputState::Null ? 1u : 0u};
}

void Mixer::run() {
    // Blocks of 10 ms: the granularity of positions, stalls and ends.
    const size_t block = rate_ / 100;
    std::vector<float> mix(block * 2);
    std::vector<int16_t> out(block * 2);
    std::vector<std::shared_ptr<Channel>> playing;   // the channels of the block in `out`
    std::vector<std::shared_ptr<Channel>> done;
    std::vector<std::vector<Channel::Event>> events;   // theirs, told once the block went out
    bool wrote = false;   // by the last round: a wait after it is a pause in the writing
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const bool paused = waitForWork(lock) && wrote;
            if (stopping_) return;
            const uint64_t asked = startsAsked_;
            const bool waited = asked != startsAnswered_;
            const bool retryDue = soundWaits() && clock_->now() >= nextTry_;
            // Outside the lock: the sound system's probes and a device's start take their time,
            // and a first play must not wait for them. Nothing is mixed before the output runs,
            // so the start of what plays is not lost.
            lock.unlock();
            prepareOutput(paused, waited || retryDue, !waited);
            lock.lock();
            if (waited) {
                startsAnswered_ = asked;
                started_.notify_all();
            }
            if (stopping_) return;
            if (state_ == OutputState::Lost) {
                holdForDevice(lock);
                wrote = false;
                continue;
            }
            if (!refused_) playing = channels_;
        }
        if (!refused_) {
            // Woken only for a play that waited for the output, which adds its channel next.
            wrote = !playing.empty();
            if (!wrote) continue;
            std::fill(mix.begin(), mix.end(), 0.0f);
            done.clear();
            events.assign(playing.size(), {});
            for (size_t i = 0; i < playing.size(); ++i)
                if (!playing[i]->mix(mix.data(), block, events[i])) done.push_back(playing[i]);
            if (!done.empty()) {
                std::lock_guard<std::mutex> lock(mutex_);
                forgetIdle(done);
            }
            for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(std::lrint(std::clamp(mix[i], -1.0f, 32767.0f / 32768.0f) * 32768.0f));
            if (std::shared_ptr<const SampleTap> tap = Overrides::instance().tap()) (*tap)(out.data(), block);
        }
        refused_ = !output_->write(out.data(), block);
        if (refused_) {
            loseDevice();
            continue;
        }
        wrote = true;
        // An end is told once its last sample went out.
        for (size_t i = 0; i < playing.size(); ++i)
            if (!events[i].empty()) playing[i]->raise(events[i]);
        playing.clear();
    }
}

}  // namespace bass
