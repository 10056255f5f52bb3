#pragma once
// The volatile credential store: each value lives in this process's memory, encrypted in place by
// the system's memory protection, padded to its block size; the length before padding is kept
// beside it. Without a protector it refuses every save and reads empty. Nothing outlives the
// process.
// Thread: as SecureStorage.

#include <map>
#include <memory>
#include <utility>

#include "net/KeyValueSecureStorage.h"
#include "net/ProtectedMemoryWin.h"

namespace Vorlyn {

class ProtectedMemorySecureStorageWin : public KeyValueSecureStorage {
public:
    explicit ProtectedMemorySecureStorageWin(std::shared_ptr<ProtectedMemoryWin> protector);

    bool saveCredential(const std::wstring& key, const SecureByteArray& value) override;
    void getCredential(const std::wstring& key, SecureByteArray& value) override;
    bool hasCredential(const std::wstring& key) override;
    void removeCredential(const std::wstring& key) override;

private:
    // Key name to (length before padding, protected bytes).
    std::map<std::wstring, std::pair<int, SecureByteArray>> m_values;
    const std::shared_ptr<ProtectedMemoryWin> m_protector;
};

}  // namespace Vorlyn
