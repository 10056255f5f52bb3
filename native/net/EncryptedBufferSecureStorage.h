#pragma once
// The backup volatile credential store, taken when memory protection fails: each value lives in
// this process's memory, AES-encrypted under a key of this store alone, so nothing it held can be
// read once it is gone.
// Thread: as SecureStorage.

#include <map>
#include <utility>

#include "net/AesEncryptor.h"
#include "net/KeyValueSecureStorage.h"

namespace Vorlyn {

class EncryptedBufferSecureStorage : public KeyValueSecureStorage {
public:
    bool saveCredential(const std::wstring& key, const SecureByteArray& value) override;
    void getCredential(const std::wstring& key, SecureByteArray& value) override;
    bool hasCredential(const std::wstring& key) override;
    void removeCredential(const std::wstring& key) override;

private:
    // Key name to (plaintext length, ciphertext).
    std::map<std::wstring, std::pair<int, SecureByteArray>> m_values;
    AesEncryptor m_encryptor;
};

}  // namespace Vorlyn
