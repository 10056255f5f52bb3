#include "bass/Mixer.h"

#include <algorithm>
#include <cmath>

#include "bass/Channel.h"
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
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

void Mixer::useOutput(std::unique_ptr<AudioOutput> output) {
    output_ = std::move(output);
    latencyMs_ = output_->latencyMs();
    nullOutput_ = output_->isNull();
}

void Mixer::loseDevice() {
    deviceLost_ = true;
    useOutput(std::make_unique<NullOutput>(rate_));
}

bool Mixer::waitForChannels(std::unique_lock<std::mutex>& lock) {
    const auto ready = [this] { return stopping_ || !channels_.empty(); };
    if (ready()) return false;
    if (output_ && !clock_->waitUntil(wake_, lock, clock_->now() + kRestAfter, ready)) {
        // Outside the lock: stopping waits for what the device holds to play out.
        lock.unlock();
        output_->rest();
        lock.lock();
    }
    wake_.wait(lock, ready);
    return output_ != nullptr;
}

BASS_INFO Mixer::info() const { return BASS_INFO{rate_, 2, latencyMs_, nullOutput_ ? 1u : 0u}; }

void Mixer::run() {
    // Blocks of 10 ms: the granularity of positions, stalls and ends.
    const size_t block = rate_ / 100;
    std::vector<float> mix(block * 2);
    std::vector<int16_t> out(block * 2);
    std::vector<std::shared_ptr<Channel>> playing;
    std::vector<std::shared_ptr<Channel>> done;
    std::vector<std::vector<Channel::Event>> events;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const bool resume = waitForChannels(lock);
            if (stopping_) return;
            // Outside the lock: the sound system's probes and a device's start take their time,
            // and a play meanwhile must not wait for them. Nothing is mixed before the output
            // runs, so the start of what plays is not lost.
            lock.unlock();
            if (!output_)
                useOutput(open_());
            else if (resume && !output_->resume())
                loseDevice();
            lock.lock();
            if (stopping_) return;
            playing = channels_;
        }
        std::fill(mix.begin(), mix.end(), 0.0f);
        done.clear();
        events.assign(playing.size(), {});
        for (size_t i = 0; i < playing.size(); ++i)
            if (!playing[i]->mix(mix.data(), block, events[i])) done.push_back(playing[i]);
        if (!done.empty()) {
            // A channel played again since it finished stays: play() sets its state before adding it.
            std::lock_guard<std::mutex> lock(mutex_);
            for (const auto& channel : done)
                if (channel->activity() == BASS_ACTIVE_STOPPED || channel->activity() == BASS_ACTIVE_PAUSED)
                    channels_.erase(std::remove(channels_.begin(), channels_.end(), channel), channels_.end());
        }
        for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(std::lrint(std::clamp(mix[i], -1.0f, 32767.0f / 32768.0f) * 32768.0f));
        if (std::shared_ptr<const SampleTap> tap = Overrides::instance().tap()) (*tap)(out.data(), block);
        if (!output_->write(out.data(), block)) loseDevice();
        // An end is told once its last sample went out.
        for (size_t i = 0; i < playing.size(); ++i)
            if (!events[i].empty()) playing[i]->raise(events[i]);
        playing.clear();
    }
}

}  // namespace bass
