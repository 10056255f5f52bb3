#pragma once
// The keeper of the device credentials the page hands over (the device token and the RSA signing
// key) and that request signing reads. They are kept in a persistent store (the registry, sealed
// by the user's data protection) and served from a volatile store (protected memory), which is
// refilled from the persistent store when empty; when both refuse a save, a backup store
// (AES-encrypted memory) takes the volatile store's place. Values are never logged, only lengths.
// For signing, the key is also kept parsed (SigningKey) from its first use until the credentials
// are saved or cleared, so that a request never pays for the parse and never gets a replaced key.
// Thread: any; one lock serialises the operations, since a read may write the volatile store.
// The process has one keeper, made on first use; tests make keepers of their own.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Util/src/SecureByteArray.h"
#include "net/SecureStorage.h"
#include "net/SigningKey.h"

namespace Vorlyn {

class DeviceCredentials {
public:
    // The process's keeper.
    static DeviceCredentials& instance();

    // Both values, each empty when not found.
    static void getCredentials(SecureByteArray& token, SecureByteArray& signingKey);
    // The token and the signing key parsed, of one pair; false, both empty, when either value is
    // not found. A key that does not parse is null (logged) beside a found token.
    static bool getSigningCredentials(SecureByteArray& token, std::shared_ptr<const SigningKey>& signingKey);
    // Whether a store holds both values.
    static bool hasCredentials();
    // Each text is taken up to its first zero byte; a key without the PEM begin line is wrapped
    // into PEM lines.
    static void saveCredentials(const std::string& token, const std::string& signingKey);
    // Removes both values from both stores.
    static void clearCredentials();

    // Makes its stores: the registry store, and a protected-memory store whose protector suits the
    // Windows version in force (Windows XP has its own).
    DeviceCredentials();
    DeviceCredentials(const DeviceCredentials&) = delete;
    DeviceCredentials& operator=(const DeviceCredentials&) = delete;

    void doGetCredentials(SecureByteArray& token, SecureByteArray& signingKey);
    bool doGetSigningCredentials(SecureByteArray& token, std::shared_ptr<const SigningKey>& signingKey);
    bool doHasCredentials();
    void doSaveCredentials(const std::string& token, const std::string& signingKey);
    void doClearCredentials();

private:
    // REQUIRES: m_mutex held.
    void readCredentials(SecureByteArray& token, SecureByteArray& signingKey);
    // REQUIRES: m_mutex held.
    void handleSecureStorageWriteFailure(const SecureByteArray& token, const SecureByteArray& signingKey);

    std::mutex m_mutex;
    std::shared_ptr<SecureStorage> m_persistentStorage;
    std::shared_ptr<SecureStorage> m_volatileStorage;
    std::shared_ptr<const SigningKey> m_parsedSigningKey;  // of the stored pair; null until first needed
    uint64_t m_generation = 0;  // counts the saves and clears, which drop the parsed key
};

}  // namespace Vorlyn
