#include "bass/Mixer.h"

#include <algorithm>
#include <cmath>

#include "bass/Channel.h"
#include "bass/NullOutput.h"
#include "bass/Overrides.h"

namespace bass {

std::shared_ptr<Mixer> Mixer::start(uint32_t rate, OutputOpener open) {
    std::shared_ptr<Mixer> mixer(new Mixer(rate, std::move(open)));
    mixer->thread_ = std::thread([self = mixer] { self->run(); });
    return mixer;
}

Mixer::Mixer(uint32_t rate, OutputOpener open) : open_(std::move(open)), rate_(rate) {}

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
            if (!stopping_ && channels_.empty()) {
                wake_.wait(lock, [this] { return stopping_ || !channels_.empty(); });
                if (!stopping_ && output_) output_->resume();
            }
            // Outside the lock: the sound system's probes take their time, and a play meanwhile
            // must not wait for them.
            if (!stopping_ && !output_) {
                lock.unlock();
                useOutput(open_());
                lock.lock();
            }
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
        if (!output_->write(out.data(), block)) {
            deviceLost_ = true;
            useOutput(std::make_unique<NullOutput>(rate_));
        }
        // An end is told once its last sample went out.
        for (size_t i = 0; i < playing.size(); ++i)
            if (!events[i].empty()) playing[i]->raise(events[i]);
        playing.clear();
    }
}

}  // namespace bass
