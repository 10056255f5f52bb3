#pragma once
// The device credentials the page hands over: the service token and the signing key. Kept in
// memory for the life of the process until the protected store exists, so they are gone at the
// next start and are never written anywhere.
// Thread: any; one lock guards both values, and readers get copies.

#include <mutex>
#include <string>

namespace Vorlyn {

class DeviceCredentials {
public:
    struct Credentials {
        std::string token;
        std::string signingKey;
    };

    static DeviceCredentials& instance();

    void saveCredentials(const std::string& token, const std::string& signingKey);
    void clearCredentials();
    // True, with a copy in `out`, when credentials are held.
    bool getCredentials(Credentials& out) const;

private:
    mutable std::mutex m_mutex;
    bool m_held = false;
    Credentials m_credentials;
};

}  // namespace Vorlyn
