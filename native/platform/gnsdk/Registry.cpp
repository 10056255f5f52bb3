/*
 * Issues handles and owns what they stand for, under one mutex. The manager must be live before
 * users or texts are added, and the DSP initialised before features are. Releases cascade: a user
 * takes its features along, a DSP shutdown takes all features, and a manager shutdown takes
 * everything. Removed features and texts are moved into locals that outlive the lock, so their
 * destruction doesn't hold up other threads.
 */
#include "gnsdk/Registry.h"

#include <cstring>
#include <random>

namespace gnsdk {
namespace {

// Steps of 16 keep the numbers looking like aligned pointers to a reader of a crash report.
constexpr uintptr_t kHandleStep = 16;

}  // namespace

Registry& Registry::instance() {
    static Registry registry;
    return registry;
}

// Every term is a multiple of 16, so all handles are too. A start of 5 gives 5 * 16 + 0x10000 =
// 0x10050, and the first handle issued is 0x10060.
Registry::Registry() {
    std::random_device random;
    const uint64_t start = (static_cast<uint64_t>(random()) << 16) ^ random();
    nextHandle_ = static_cast<uintptr_t>(start) * kHandleStep + 0x10000;
}

uintptr_t Registry::newHandle() {
    nextHandle_ += kHandleStep;
    if (nextHandle_ < 0x10000) nextHandle_ = 0x10000;  // after a wrap: never 0 or a small integer
    return nextHandle_;
}

// Initialising again returns the existing handle with fresh false. Nothing is counted, so a single
// shutdown ends the manager however often it was initialised.
uintptr_t Registry::initializeManager(bool& fresh) {
    std::lock_guard<std::mutex> lock(mutex_);
    fresh = !manager_;
    if (fresh) manager_ = newHandle();
    return manager_;
}

bool Registry::managerLive() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return manager_ != 0;
}

bool Registry::shutdownManager(Released& released) {
    // Declared outside the locked block so that features and texts are destroyed after the mutex
    // is released. A feature another thread is still using survives until that thread drops its
    // pointer.
    std::vector<std::shared_ptr<Feature>> features;
    std::map<const char*, std::unique_ptr<char[]>> strings;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!manager_) return false;
        manager_ = 0;
        dsp_ = false;
        takeFeatures(0, features);
        released.users = users_.size();
        users_.clear();
        strings.swap(strings_);
    }
    released.features = features.size();
    released.texts = strings.size();
    return true;
}

gnsdk_error_t Registry::initializeDsp(uintptr_t manager) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!manager_) return GNSDK_ERR_NOT_INITIALIZED;
    if (manager != manager_) return GNSDK_ERR_INVALID_HANDLE;
    dsp_ = true;
    return GNSDK_SUCCESS;
}

// Drops every feature but keeps the manager and its users, so the DSP can be initialised again for
// the same users.
gnsdk_error_t Registry::shutdownDsp(size_t& releasedFeatures) {
    std::vector<std::shared_ptr<Feature>> features;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!dsp_) return GNSDK_ERR_NOT_INITIALIZED;
        dsp_ = false;
        takeFeatures(0, features);
    }
    releasedFeatures = features.size();
    return GNSDK_SUCCESS;
}

gnsdk_error_t Registry::addUser(UserRecord user, uintptr_t& handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!manager_) return GNSDK_ERR_NOT_INITIALIZED;
    handle = newHandle();
    users_.emplace(handle, std::move(user));
    return GNSDK_SUCCESS;
}

gnsdk_error_t Registry::user(uintptr_t handle, UserRecord& user) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!manager_) return GNSDK_ERR_NOT_INITIALIZED;
    const auto it = users_.find(handle);
    if (it == users_.end()) return GNSDK_ERR_INVALID_HANDLE;
    user = it->second;
    return GNSDK_SUCCESS;
}

gnsdk_error_t Registry::releaseUser(uintptr_t handle, size_t& releasedFeatures) {
    std::vector<std::shared_ptr<Feature>> features;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!manager_) return GNSDK_ERR_NOT_INITIALIZED;
        // The user goes first, and addFeature checks for it under the same lock, so no feature can
        // be added to it after the ones below are collected.
        if (!users_.erase(handle)) return GNSDK_ERR_INVALID_HANDLE;
        takeFeatures(handle, features);
    }
    releasedFeatures = features.size();
    return GNSDK_SUCCESS;
}

// The copy is made before locking to keep the locked part short. Its size includes the terminating
// zero.
gnsdk_error_t Registry::keepString(const std::string& text, const char*& kept) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!manager_) return GNSDK_ERR_NOT_INITIALIZED;
    // Read before the move below empties copy. Moving the unique_ptr leaves the characters where
    // they are, so the address stays valid as both map key and result.
    kept = copy.get();
    strings_.emplace(kept, std::move(copy));
    return GNSDK_SUCCESS;
}

// Looks up the address itself, not the characters, so an equal text at another address is unknown
// and the pointer is never read through. A second free of the same text finds no entry.
gnsdk_error_t Registry::freeString(const char* text) {
    // Declared before the lock, so it is destroyed after it and the memory is freed with the mutex
    // released. releaseFeature uses the same order.
    std::unique_ptr<char[]> freed;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!manager_) return GNSDK_ERR_NOT_INITIALIZED;
    const auto it = strings_.find(text);
    if (it == strings_.end()) return GNSDK_ERR_UNKNOWN_STRING;
    freed = std::move(it->second);
    strings_.erase(it);
    return GNSDK_SUCCESS;
}

// Checks again under the lock, since a shutdown or user release may have happened while the
// feature was being built. On an error the handle is left unset and the feature is destroyed with
// the parameter.
gnsdk_error_t Registry::addFeature(uintptr_t user, std::unique_ptr<Feature> feature, uintptr_t& handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!manager_ || !dsp_) return GNSDK_ERR_NOT_INITIALIZED;
    if (!users_.count(user)) return GNSDK_ERR_INVALID_HANDLE;
    handle = newHandle();
    features_.emplace(handle, FeatureEntry{user, std::move(feature)});
    return GNSDK_SUCCESS;
}

// Needs no manager check, because both shutdowns empty features_. The returned pointer shares
// ownership, so a release on another thread can't destroy the feature in mid-use.
std::shared_ptr<Feature> Registry::feature(uintptr_t handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = features_.find(handle);
    return it == features_.end() ? nullptr : it->second.feature;
}

gnsdk_error_t Registry::releaseFeature(uintptr_t handle) {
    std::shared_ptr<Feature> released;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = features_.find(handle);
    if (it == features_.end()) return GNSDK_ERR_INVALID_HANDLE;
    released = std::move(it->second.feature);
    features_.erase(it);
    return GNSDK_SUCCESS;
}

void Registry::takeFeatures(uintptr_t user, std::vector<std::shared_ptr<Feature>>& out) {
    for (auto it = features_.begin(); it != features_.end();) {
        if (user && it->second.user != user) {
            ++it;
            continue;
        }
        out.push_back(std::move(it->second.feature));
        // erase returns the next entry, so the iterator advances here without the increment used
        // for skipped entries.
        it = features_.erase(it);
    }
}

}  // namespace gnsdk
