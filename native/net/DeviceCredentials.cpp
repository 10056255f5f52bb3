#include "net/DeviceCredentials.h"

namespace Vorlyn {

DeviceCredentials& DeviceCredentials::instance() {
    static DeviceCredentials credentials;
    return credentials;
}

void DeviceCredentials::saveCredentials(const std::string& token, const std::string& signingKey) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_credentials = Credentials{token, signingKey};
    m_held = true;
}

void DeviceCredentials::clearCredentials() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_credentials = Credentials();
    m_held = false;
}

bool DeviceCredentials::getCredentials(Credentials& out) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_held)
        out = m_credentials;
    return m_held;
}

}  // namespace Vorlyn
