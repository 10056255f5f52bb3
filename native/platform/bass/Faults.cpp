/*
 * Stores a code per operation and hands it back when asked, with 0 meaning that none is set.
 * Setters and getters share one mutex, so they may run on different threads. Values stay until
 * overwritten or cleared, except the next-play code, which reading consumes.
 */
#include "bass/Faults.h"

namespace bass {

Faults& Faults::instance() {
    static Faults faults;
    return faults;
}

void Faults::setInit(int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    init_ = code;
}

// Code 0 removes the entry, and plugin() answers 0 for a name it does not find, so the map holds
// nonzero codes only.
void Faults::setPlugin(const std::string& name, int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (code)
        plugins_[name] = code;
    else
        plugins_.erase(name);
}

void Faults::setPluginInfo(int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    pluginInfo_ = code;
}

// The optional keeps an answer of 0 apart from no answer at all; passing nullopt withdraws it.
void Faults::setConfig35(std::optional<uint32_t> answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    config35_ = answer;
}

void Faults::setNextPlay(int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    nextPlay_ = code;
}

void Faults::setSync(uint32_t type, int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (code)
        syncs_[type] = code;
    else
        syncs_.erase(type);
}

void Faults::setStreamCreate(int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    streamCreate_ = code;
}

void Faults::setBytes2Seconds(int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes2Seconds_ = code;
}

void Faults::setStreamFree(int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    streamFree_ = code;
}

// Assigns the members directly, because calling the setters here would lock the mutex a second
// time. A new member needs its reset here too.
void Faults::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    init_ = 0;
    plugins_.clear();
    pluginInfo_ = 0;
    config35_.reset();
    nextPlay_ = 0;
    syncs_.clear();
    streamCreate_ = 0;
    bytes2Seconds_ = 0;
    streamFree_ = 0;
}

int Faults::init() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return init_;
}

int Faults::plugin(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = plugins_.find(name);
    return it == plugins_.end() ? 0 : it->second;
}

int Faults::pluginInfo() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pluginInfo_;
}

std::optional<uint32_t> Faults::config35() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return config35_;
}

// Reading and zeroing under one lock gives the code to a single caller: after setNextPlay(5) the
// first call returns 5 and the next 0.
int Faults::takeNextPlay() {
    std::lock_guard<std::mutex> lock(mutex_);
    int code = nextPlay_;
    nextPlay_ = 0;
    return code;
}

// The type is matched as a whole number, so a value with extra bits set does not find the plain
// type's code.
int Faults::sync(uint32_t type) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = syncs_.find(type);
    return it == syncs_.end() ? 0 : it->second;
}

int Faults::streamCreate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return streamCreate_;
}

int Faults::bytes2Seconds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes2Seconds_;
}

int Faults::streamFree() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return streamFree_;
}

}  // namespace bass
