/*
 * Builds the operations on the credential pair from the per-key operations that a derived store
 * supplies, holding no credential itself. The pair counts as present only when both keys have a
 * value.
 */
#include "net/KeyValueSecureStorage.h"

#include "Util/src/LogStream.h"

namespace Vorlyn {

bool KeyValueSecureStorage::saveCredentials(const SecureByteArray& token, const SecureByteArray& signingKey) {
    VORLYN_LOG(Logging::Info, "KeyValueSecureStorage") << "Saving Credentials";
    // When the second save fails the token stays stored, but hasCredentials then still reports the
    // pair as absent.
    return saveCredential(m_tokenKey, token) && saveCredential(m_signingKeyKey, signingKey);
}

// No status is returned: a value that could not be read shows only as an empty array, so both need
// checking.
void KeyValueSecureStorage::getCredentials(SecureByteArray& token, SecureByteArray& signingKey) {
    getCredential(m_tokenKey, token);
    getCredential(m_signingKeyKey, signingKey);
}

bool KeyValueSecureStorage::hasCredentials() {
    if (!hasCredential(m_tokenKey)) {
        VORLYN_LOG(Logging::Info, "KeyValueSecureStorage") << "Did not find oxu token in secure storage";
        return false;
    }
    if (!hasCredential(m_signingKeyKey)) {
        VORLYN_LOG(Logging::Info, "KeyValueSecureStorage") << "Did not find signing key in secure storage";
        return false;
    }
    return true;
}

void KeyValueSecureStorage::clearCredentials() {
    removeCredential(m_tokenKey);
    removeCredential(m_signingKeyKey);
}

}  // namespace Vorlyn
