/*
 * Keeps values in memory as ciphertext: a save encrypts a private copy and stores it beside the
 * plaintext length, and a read decrypts another copy and cuts it to that length.
 */
#include "net/EncryptedBufferSecureStorage.h"

namespace Vorlyn {

bool EncryptedBufferSecureStorage::saveCredential(const std::wstring& key, const SecureByteArray& value) {
    // The old value goes first, so saving an empty value amounts to a removal and a failed
    // encryption leaves nothing stale.
    removeCredential(key);
    if (value.isEmpty())
        return true;
    // A deep copy, so the caller's bytes stay as they are; the encryptor logs a failing step.
    SecureByteArray copy(value.constData(), value.size());
    if (!m_encryptor.encrypt(copy))
        return false;
    m_values[key] = {value.size(), copy};
    return true;
}

void EncryptedBufferSecureStorage::getCredential(const std::wstring& key, SecureByteArray& value) {
    value.wipe();
    const auto held = m_values.find(key);
    if (held == m_values.end())
        return;
    value.append(held->second.second.constData(), held->second.second.size());
    if (!m_encryptor.decrypt(value)) {
        value.wipe();
        return;
    }
    value.truncate(held->second.first);
}

bool EncryptedBufferSecureStorage::hasCredential(const std::wstring& key) { return m_values.count(key) != 0; }

void EncryptedBufferSecureStorage::removeCredential(const std::wstring& key) { m_values.erase(key); }

}  // namespace Vorlyn
