#pragma once
// The persistent credential store: each value sealed with the user's data protection (bound to
// the account, the program's fixed entropy mixed in) and written as a REG_BINARY value "X" or "Y"
// under the program's registry key. Values this process wrote are kept sealed in a cache; other
// values are read and unsealed from the registry on every read. A value that cannot be unsealed
// (another account's, or damaged) counts as present and reads empty.
// Thread: as SecureStorage.

#include <map>

#include "net/KeyValueSecureStorage.h"

namespace Vorlyn {

class RegistrySecureStorageWin : public KeyValueSecureStorage {
public:
    bool saveCredential(const std::wstring& key, const SecureByteArray& value) override;
    void getCredential(const std::wstring& key, SecureByteArray& value) override;
    bool hasCredential(const std::wstring& key) override;
    void removeCredential(const std::wstring& key) override;

private:
    // Key name to the sealed bytes this process last wrote; never plaintext.
    std::map<std::wstring, SecureByteArray> m_cache;
};

}  // namespace Vorlyn
