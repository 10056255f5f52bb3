/*
 * Keeps the device token and signing key in two stores, a persistent one in the registry and a
 * volatile one in protected memory, behind one process-wide object. Reads try the volatile store
 * first and refill it from the registry; saves go to the registry and empty the volatile store,
 * which takes the pair itself only when the registry refuses. The static calls forward to methods
 * that lock one mutex, which guards the stores, the parsed signing key and the generation count.
 * The parsed key is reused between requests and dropped on each save or clear.
 */
#include "net/DeviceCredentials.h"

#include <cstring>

#include "Util/src/KeyPem.h"
#include "Util/src/LogStream.h"
#include "Util/src/WindowsVersionUtil.h"
#include "net/EncryptedBufferSecureStorage.h"
#include "net/ProtectedMemorySecureStorageWin.h"
#include "net/ProtectedMemoryWinPostXP.h"
#include "net/ProtectedMemoryWinXP.h"
#include "net/RegistrySecureStorageWin.h"

namespace Vorlyn {

namespace {

// The text up to its first zero byte.
std::string untilZero(const std::string& text) { return text.substr(0, std::strlen(text.c_str())); }

SecureByteArray secureBytes(const std::string& text) {
    return SecureByteArray(text.data(), static_cast<int>(text.size()));
}

}  // namespace

DeviceCredentials& DeviceCredentials::instance() {
    // Built on the first call; the language runs this initialisation once even when several
    // threads arrive together.
    static DeviceCredentials credentials;
    return credentials;
}

void DeviceCredentials::getCredentials(SecureByteArray& token, SecureByteArray& signingKey) {
    instance().doGetCredentials(token, signingKey);
}

bool DeviceCredentials::hasCredentials() { return instance().doHasCredentials(); }

void DeviceCredentials::saveCredentials(const std::string& token, const std::string& signingKey) {
    instance().doSaveCredentials(token, signingKey);
}

void DeviceCredentials::clearCredentials() { instance().doClearCredentials(); }

DeviceCredentials::DeviceCredentials() : m_persistentStorage(std::make_shared<RegistrySecureStorageWin>()) {
    std::shared_ptr<ProtectedMemoryWin> protector;
    if (WindowsVersionUtil::getCurrentWindowsVersion() == WindowsVersionUtil::WindowsXP)
        protector = std::make_shared<ProtectedMemoryWinXP>();
    else
        protector = std::make_shared<ProtectedMemoryWinPostXP>();
    m_volatileStorage = std::make_shared<ProtectedMemorySecureStorageWin>(protector);
}

bool DeviceCredentials::getSigningCredentials(SecureByteArray& token, std::shared_ptr<const SigningKey>& signingKey) {
    return instance().doGetSigningCredentials(token, signingKey);
}

void DeviceCredentials::doGetCredentials(SecureByteArray& token, SecureByteArray& signingKey) {
    std::lock_guard<std::mutex> lock(m_mutex);
    readCredentials(token, signingKey);
}

bool DeviceCredentials::doGetSigningCredentials(SecureByteArray& token, std::shared_ptr<const SigningKey>& signingKey) {
    SecureByteArray pem;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        readCredentials(token, pem);
        // Taken under the same lock as the read, so token and parsed key belong to the same save.
        // It is null after a save or clear until a request has parsed the key again.
        signingKey = m_parsedSigningKey;
        if (token.isEmpty() || pem.isEmpty()) {
            token.wipe();
            signingKey.reset();
            return false;
        }
        if (signingKey)
            return true;
        // Remembered to notice a save or clear during the unlocked parse: if it began at
        // generation 4 and the count is now 5, the result serves this caller but is not kept for
        // later ones.
        generation = m_generation;
    }
    // Parsed without the lock: a key that does not parse is logged, and logging must not wait on it.
    signingKey = SigningKey::fromPem(pem);
    // Two requests may parse the same key at once; the first to get here fills the cache, and the
    // other keeps its own result.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Credentials saved meanwhile get a parse of their own; this request keeps its own pair.
    if (generation == m_generation && !m_parsedSigningKey)
        m_parsedSigningKey = signingKey;
    // True says that a pair was stored; the result of the parse is not checked here.
    return true;
}

// Must be called with m_mutex held; it does not lock, because a std::mutex cannot be taken twice
// by one thread.
void DeviceCredentials::readCredentials(SecureByteArray& token, SecureByteArray& signingKey) {
    token.wipe();
    signingKey.wipe();
    m_volatileStorage->getCredentials(token, signingKey);
    if (!token.isEmpty() && !signingKey.isEmpty()) {
        VORLYN_LOG(Logging::Trace, "DeviceCredentials") << "Found credentials in volatile storage";
        return;
    }
    VORLYN_LOG(Logging::Trace, "DeviceCredentials") << "Could not find credentials in volatile storage, checking persistent storage";
    // Half a pair may have come back, and it must not be mixed with what the persistent store
    // delivers.
    token.wipe();
    signingKey.wipe();
    m_persistentStorage->getCredentials(token, signingKey);
    if (!token.isEmpty() && !signingKey.isEmpty()) {
        VORLYN_LOG(Logging::Trace, "DeviceCredentials") << "Found credentials in persistent storage.  Saving to volatile.";
        // A volatile store that refuses only costs a registry read next time.
        m_volatileStorage->saveCredentials(token, signingKey);
        return;
    }
    VORLYN_LOG(Logging::Info, "DeviceCredentials")
        << "Could not find credentials. oxuLength: " << token.size() << ", signingKeyLength: " << signingKey.size();
}

bool DeviceCredentials::doHasCredentials() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_volatileStorage->hasCredentials()) {
        VORLYN_LOG(Logging::Trace, "DeviceCredentials") << "Found DeviceCredentials in volatile secure storage";
        return true;
    }
    // Unlike a read, a hit here does not refill the volatile store.
    if (m_persistentStorage->hasCredentials()) {
        VORLYN_LOG(Logging::Trace, "DeviceCredentials") << "Found DeviceCredentials in persistent secure storage";
        return true;
    }
    VORLYN_LOG(Logging::Info, "DeviceCredentials") << "No DeviceCredentials Found";
    return false;
}

void DeviceCredentials::doSaveCredentials(const std::string& token, const std::string& signingKey) {
    std::lock_guard<std::mutex> lock(m_mutex);
    VORLYN_LOG(Logging::Info, "DeviceCredentials");
    const std::string key = untilZero(signingKey);
    const SecureByteArray tokenBytes = secureBytes(untilZero(token));
    const SecureByteArray keyBytes = secureBytes(isKeyInPem(key) ? key : wrapKeyInPem(key));
    VORLYN_LOG(Logging::Info, "DeviceCredentials") << "Saving credentials secure storage";
    // Done whatever the stores answer, so a parse still running finds the generation changed and
    // leaves the old key out of the cache.
    m_parsedSigningKey.reset();
    ++m_generation;
    if (m_persistentStorage->saveCredentials(tokenBytes, keyBytes)) {
        // The volatile store may still hold an earlier pair; emptied, it is refilled with the new
        // pair by the next read, so requests are never signed with a replaced key.
        m_volatileStorage->clearCredentials();
        return;
    }
    // Reads ask this store first, so the new pair is used even if the registry still holds an
    // earlier one.
    if (m_volatileStorage->saveCredentials(tokenBytes, keyBytes))
        return;
    handleSecureStorageWriteFailure(tokenBytes, keyBytes);
}

void DeviceCredentials::handleSecureStorageWriteFailure(const SecureByteArray& token, const SecureByteArray& signingKey) {
    VORLYN_LOG(Logging::Info, "DeviceCredentials") << "Saving credentials to backup volatile secure storage";
    // The replacement stays in place for later reads, saves and clears. The caller holds m_mutex,
    // which also covers this change of pointer.
    m_volatileStorage = std::make_shared<EncryptedBufferSecureStorage>();
    m_volatileStorage->saveCredentials(token, signingKey);
}

void DeviceCredentials::doClearCredentials() {
    std::lock_guard<std::mutex> lock(m_mutex);
    VORLYN_LOG(Logging::Info, "DeviceCredentials");
    m_parsedSigningKey.reset();
    ++m_generation;
    // Both stores have to be emptied: a pair left in the registry would be copied back into the
    // volatile store by the next read.
    m_persistentStorage->clearCredentials();
    m_volatileStorage->clearCredentials();
}

}  // namespace Vorlyn
