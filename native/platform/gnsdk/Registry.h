#pragma once
// The manager's state and everything it hands out: the manager and DSP flags, the users, the
// features, the serialised texts, and the handle numbers that name them. One lock guards it all;
// a feature is looked up under it and then used without it.
//
// Handle numbers are drawn from a counter that starts at a random point and never repeats in a
// process, so a released handle, a handle from before a shutdown or a made-up one finds nothing.
// They are never dereferenced.
// Thread: any.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gnsdk/Feature.h"
#include "gnsdk/UserToken.h"
#include "gnsdk/gnsdk.h"

namespace gnsdk {

class Registry {
public:
    static Registry& instance();

    // What a shutdown let go of, for its message.
    struct Released {
        size_t users = 0;
        size_t features = 0;
        size_t texts = 0;
    };

    // The manager's handle; `fresh` tells whether this call initialised it.
    uintptr_t initializeManager(bool& fresh);
    bool managerLive() const;
    // False when the manager was not initialised.
    bool shutdownManager(Released& released);

    gnsdk_error_t initializeDsp(uintptr_t manager);
    gnsdk_error_t shutdownDsp(size_t& releasedFeatures);

    gnsdk_error_t addUser(UserRecord user, uintptr_t& handle);
    gnsdk_error_t user(uintptr_t handle, UserRecord& user) const;
    // Also releases the user's features; how many in `releasedFeatures`.
    gnsdk_error_t releaseUser(uintptr_t handle, size_t& releasedFeatures);

    // Keeps `text` until freeString; its address is what the caller gets.
    gnsdk_error_t keepString(const std::string& text, const char*& kept);
    gnsdk_error_t freeString(const char* text);

    // Takes a feature on a live user of an initialised DSP.
    gnsdk_error_t addFeature(uintptr_t user, std::unique_ptr<Feature> feature, uintptr_t& handle);
    // The live feature of `handle`, or null.
    std::shared_ptr<Feature> feature(uintptr_t handle) const;
    gnsdk_error_t releaseFeature(uintptr_t handle);

private:
    Registry();
    struct FeatureEntry {
        uintptr_t user;
        std::shared_ptr<Feature> feature;
    };
    // REQUIRES: mutex_ held.
    uintptr_t newHandle();
    // REQUIRES: mutex_ held. Moves the features of `user` (all when 0) into `out`.
    void takeFeatures(uintptr_t user, std::vector<std::shared_ptr<Feature>>& out);

    mutable std::mutex mutex_;
    uintptr_t nextHandle_;
    uintptr_t manager_ = 0;
    bool dsp_ = false;
    std::map<uintptr_t, UserRecord> users_;
    std::map<uintptr_t, FeatureEntry> features_;
    std::map<const char*, std::unique_ptr<char[]>> strings_;
};

}  // namespace gnsdk
