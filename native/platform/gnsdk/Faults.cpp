/*
 * Keeps a process-wide table of injected failures, which control calls fill and entry points
 * consult. set and setNullAnswer store one entry for each Call, and take counts the calls against
 * that entry to decide whether this one gets the injected answer. Hidden procs and the two forced
 * conditions are plain state that is read without being used up. Every setter raises armed_, and
 * until then the queries return without touching the mutex.
 */
#include "gnsdk/Faults.h"

namespace gnsdk {

Faults& Faults::instance() {
    static Faults faults;
    return faults;
}

// Setting a call again replaces its entry, so counting restarts from zero. An nth of 0 is stored
// as 1, the next call. Removing an entry with code 0 leaves armed_ set; only clear lowers it.
void Faults::set(Call call, uint32_t code, unsigned nth, bool once) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (code)
        faults_[call] = Fault{code, nth ? nth : 1, once};
    else
        faults_.erase(call);
    armed_ = true;
}

void Faults::setNullAnswer(Call call, unsigned nth, bool once) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The stored code 0 means success with a null result. set can't express this, because there 0
    // erases the entry.
    faults_[call] = Fault{0, nth ? nth : 1, once};
    armed_ = true;
}

void Faults::hideProc(uint32_t ordinal) {
    std::lock_guard<std::mutex> lock(mutex_);
    hiddenProcs_.insert(ordinal);
    armed_ = true;
}

void Faults::holdCompletion(bool hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    completionHeld_ = hold;
    armed_ = true;
}

void Faults::forceTooShort(bool force) {
    std::lock_guard<std::mutex> lock(mutex_);
    tooShortForced_ = force;
    armed_ = true;
}

void Faults::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
    hiddenProcs_.clear();
    completionHeld_ = false;
    tooShortForced_ = false;
    armed_ = false;
}

// Counts under the lock, so concurrent callers each get their own number. With nth 3, calls 1 and
// 2 return nothing and call 3 returns the code; call 4 returns it too unless once is set. An entry
// that has fired stays in the map and goes on counting.
std::optional<uint32_t> Faults::take(Call call) {
    if (!armed_) return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = faults_.find(call);
    if (it == faults_.end()) return std::nullopt;
    Fault& fault = it->second;
    ++fault.calls;
    if (fault.calls < fault.nth || (fault.once && fault.calls > fault.nth)) return std::nullopt;
    return fault.code;
}

bool Faults::procHidden(uint32_t ordinal) const {
    if (!armed_) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return hiddenProcs_.count(ordinal) != 0;
}

bool Faults::completionHeld() const {
    if (!armed_) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return completionHeld_;
}

bool Faults::tooShortForced() const {
    if (!armed_) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return tooShortForced_;
}

const char* callName(Call call) {
    switch (call) {
    case Call::ManagerInitialize: return "gnsdk_manager_initialize";
    case Call::ManagerShutdown: return "gnsdk_manager_shutdown";
    case Call::LoggingRegisterPackage: return "gnsdk_manager_logging_register_package";
    case Call::LoggingEnableCallback: return "gnsdk_manager_logging_enable_callback";
    case Call::UserRegisterNew: return "gnsdk_manager_user_register_new";
    case Call::UserSerialize: return "gnsdk_manager_user_serialize";
    case Call::UserDeserialize: return "gnsdk_manager_user_deserialize";
    case Call::UserRelease: return "gnsdk_manager_user_release";
    case Call::StringFree: return "gnsdk_manager_string_free";
    case Call::DspInitialize: return "DSP initialise (1)";
    case Call::DspShutdown: return "DSP shutdown (2)";
    case Call::FeatureBegin: return "feature begin (5)";
    case Call::FeatureWrite: return "feature write (6)";
    case Call::FeatureEndOfAudio: return "feature end of audio (7)";
    case Call::FeatureData: return "feature data (8)";
    case Call::FeatureRelease: return "gnsdk_dsp_feature_release";
    }
    // Reached only by a value outside the enumerators listed above.
    return "?";
}

}  // namespace gnsdk
