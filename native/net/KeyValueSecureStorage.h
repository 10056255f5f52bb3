#pragma once
// The two credentials over one value per key name: the token under "X", the signing key under
// "Y". Each key holds at most one value, and every save removes the key first, so a failed save
// leaves the key empty rather than holding an older value.
// Thread: as SecureStorage.

#include <string>

#include "net/SecureStorage.h"

namespace Vorlyn {

class KeyValueSecureStorage : public SecureStorage {
public:
    // "Y" is saved only when "X" was.
    bool saveCredentials(const SecureByteArray& token, const SecureByteArray& signingKey) override;
    void getCredentials(SecureByteArray& token, SecureByteArray& signingKey) override;
    bool hasCredentials() override;
    void clearCredentials() override;

    // Saving an empty value removes the key and succeeds.
    virtual bool saveCredential(const std::wstring& key, const SecureByteArray& value) = 0;
    // Empties `value` first; it stays empty when nothing can be given.
    virtual void getCredential(const std::wstring& key, SecureByteArray& value) = 0;
    virtual bool hasCredential(const std::wstring& key) = 0;
    virtual void removeCredential(const std::wstring& key) = 0;

protected:
    const std::wstring m_tokenKey = L"X";
    const std::wstring m_signingKeyKey = L"Y";
};

}  // namespace Vorlyn
