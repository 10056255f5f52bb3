/*
 * Keeps one process-wide set of settings that the audio code reads while it runs. A mutex guards
 * the fields except the clock scale, which is atomic. Getters hand out copies or shared pointers,
 * so a reader keeps what it got when a setter or reset() replaces it meanwhile.
 */
#include "bass/Overrides.h"

#include <cstdlib>
#include <cstring>

namespace bass {

Overrides& Overrides::instance() {
    static Overrides overrides;
    return overrides;
}

void Overrides::setForceNullOutput(bool force) {
    std::lock_guard<std::mutex> lock(mutex_);
    forceNull_ = force;
}

// The environment is read at each call and wins over the setting, so neither
// setForceNullOutput(false) nor reset() undoes it.
bool Overrides::forceNullOutput() const {
    const char* env = std::getenv("TARSEK_AUDIO_OUTPUT");
    if (env && std::strcmp(env, "null") == 0) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    return forceNull_;
}

void Overrides::setOutput(OutputFactory open) {
    std::lock_guard<std::mutex> lock(mutex_);
    output_ = std::move(open);
}

OutputFactory Overrides::output() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
}

void Overrides::setMixerClock(std::shared_ptr<MixerClock> clock) {
    std::lock_guard<std::mutex> lock(mutex_);
    mixerClock_ = std::move(clock);
}

std::shared_ptr<MixerClock> Overrides::mixerClock() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mixerClock_ ? mixerClock_ : MixerClock::steady();
}

void Overrides::setClockScale(double scale) {
    // Zero, negative values and NaN leave the previous scale standing; NullOutput::write divides
    // by it.
    if (scale > 0) clockScale_ = scale;
}

double Overrides::clockScale() const { return clockScale_; }

void Overrides::setTap(SampleTap tap) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty function is stored as a null pointer, so the mixer's null test suffices before it
    // calls the tap.
    tap_ = tap ? std::make_shared<const SampleTap>(std::move(tap)) : nullptr;
}

std::shared_ptr<const SampleTap> Overrides::tap() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tap_;
}

void Overrides::setNetConfig(const NetConfig& config) {
    std::lock_guard<std::mutex> lock(mutex_);
    netConfig_ = config;
}

NetConfig Overrides::netConfig() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return netConfig_;
}

void Overrides::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    forceNull_ = false;
    output_ = nullptr;
    mixerClock_.reset();
    clockScale_ = 1.0;
    tap_.reset();
    netConfig_ = NetConfig();
}

}  // namespace bass
