#pragma once
// The fingerprinter over the fingerprint SDK (IFingerprinter.h). It keeps the SDK user it was made
// with: one made while the SDK had no user fails every call with "BadUserHandle".
// Thread: any; one call at a time per object. Fingerprint calls take no lock.

#include "cloud/IFingerprinter.h"
#include "platform/gnsdk/gnsdk.h"

// The SDK features of one fingerprint call by algorithm id; each one begun is released with the
// holder, on every path ("FeatureReleaseFailed" warnings when the SDK refuses).
class FeatureHandles {
public:
    FeatureHandles() = default;
    ~FeatureHandles();
    FeatureHandles(const FeatureHandles&) = delete;
    FeatureHandles& operator=(const FeatureHandles&) = delete;

    gnsdk_feature_handle_t& operator[](int id) { return m_handles[id]; }

private:
    gnsdk_feature_handle_t m_handles[3] = {nullptr, nullptr, nullptr};
};

class GNSDKFingerprinter : public IFingerprinter {
public:
    // With the user of the process's SDK object, set up now if it holds none.
    GNSDKFingerprinter();
    // With that user (null: none).
    explicit GNSDKFingerprinter(gnsdk_user_handle_t userHandle) : m_userHandle(userHandle) {}

    bool Fingerprint(boost::shared_ptr<IDecoder> decoder, const std::wstring& path,
                     const std::set<std::string>& algorithms, std::map<std::string, std::string>& fingerprints,
                     std::string& error) override;
    bool isValidAlgorithm(const std::string& name) const override;

private:
    gnsdk_user_handle_t m_userHandle = nullptr;
};
