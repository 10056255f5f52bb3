/*
 * Seals credentials with the Windows data protection API and keeps the sealed bytes in the
 * registry and in a per-object cache. saveCredential writes the registry first and the cache
 * second; getCredential prefers the cache, falls back to the registry and unseals through
 * decryptProtectedData. Both directions must pass the same entropy, or unsealing fails. An empty
 * value is not stored: saving one amounts to removing the key.
 */
#include "net/RegistrySecureStorageWin.h"

#include "Util/src/LogStream.h"
#include "Util/src/WindowsRegistry.h"
#include "platform/win32/crypto/DataProtection.h"
#include "platform/win32/base/LastError.h"
#include "platform/win32/base/Memory.h"

namespace Vorlyn {

namespace {

// Mixed into every sealed value: values written under another constant cannot be read.
const unsigned char kEntropy[32] = {0x3c, 0x91, 0x5e, 0x07, 0xd2, 0x48, 0xaf, 0x66, 0x1b, 0xe4, 0x72,
                                    0x09, 0xc5, 0x3a, 0x8d, 0xf0, 0x54, 0x2e, 0xb7, 0x93, 0x0d, 0x6a,
                                    0xe1, 0x4f, 0x88, 0x25, 0xcb, 0x7e, 0x16, 0xa9, 0x5d, 0x30};

DATA_BLOB entropyBlob() {
    // DATA_BLOB has no const form; the cast holds because the API only reads the entropy.
    return DATA_BLOB{sizeof kEntropy, const_cast<BYTE*>(kEntropy)};
}

QString valueName(const std::wstring& key) { return QString::fromStdWString(key); }

// Key names are logged as 8-bit text.
std::string keyText(const std::wstring& key) { return valueName(key).toStdString(); }

// Appends the unsealed bytes of `sealed` to `output`.
bool decryptProtectedData(const SecureByteArray& sealed, SecureByteArray& output) {
    if (sealed.isEmpty()) {
        VORLYN_LOG(Logging::Error, "RegistrySecureStorageWin").setEventName(QStringLiteral("decryptProtectedDataEmptyInput"));
        return false;
    }
    DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE*>(const_cast<char*>(sealed.constData()))};
    DATA_BLOB entropy = entropyBlob();
    // Windows allocates the result and the caller owns it, hence the LocalFree below; on failure
    // there is nothing to free.
    DATA_BLOB out{0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        VORLYN_LOG(Logging::Error, "RegistrySecureStorageWin")
            .setEventName(QStringLiteral("CryptUnprotectDataFailure"))
            .addMetadata(QStringLiteral("code"), static_cast<qulonglong>(GetLastError()));
        return false;
    }
    output.append(reinterpret_cast<const char*>(out.pbData), static_cast<int>(out.cbData));
    // Wiped before it is freed, since the heap could otherwise keep the plaintext; volatile keeps
    // the compiler from dropping writes that nobody reads.
    volatile BYTE* plain = out.pbData;
    for (DWORD i = 0; i < out.cbData; ++i)
        plain[i] = 0;
    LocalFree(out.pbData);
    return true;
}

}  // namespace

bool RegistrySecureStorageWin::saveCredential(const std::wstring& key, const SecureByteArray& value) {
    VORLYN_LOG(Logging::Trace, "RegistrySecureStorageWin")
        << "Saving data for Key: " << keyText(key) << " with size: " << value.size();
    // Removing first means a failure to seal or write below leaves no stale cache entry for the
    // old value.
    removeCredential(key);
    if (value.isEmpty())
        return true;
    DATA_BLOB in{static_cast<DWORD>(value.size()), reinterpret_cast<BYTE*>(const_cast<char*>(value.constData()))};
    DATA_BLOB entropy = entropyBlob();
    DATA_BLOB out{0, nullptr};
    if (!CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        VORLYN_LOG(Logging::Error, "RegistrySecureStorageWin")
            .setEventName(QStringLiteral("CryptProtectDataFailed"))
            .addMetadata(QStringLiteral("code"), static_cast<qulonglong>(GetLastError()));
        return false;
    }
    const SecureByteArray sealed(reinterpret_cast<const char*>(out.pbData), static_cast<int>(out.cbData));
    LocalFree(out.pbData);
    if (!WindowsRegistry::writeRegistryValue(kRegistryRoot, valueName(key), sealed)) {
        VORLYN_LOG(Logging::Error, "RegistrySecureStorageWin").setEventName(QStringLiteral("RegistryWriteFailed"));
        return false;
    }
    // Reached only after the registry write succeeded, so the cache does not offer a value that
    // would be gone after a restart.
    m_cache[key] = sealed;
    return true;
}

void RegistrySecureStorageWin::getCredential(const std::wstring& key, SecureByteArray& value) {
    VORLYN_LOG(Logging::Trace, "RegistrySecureStorageWin");
    // decryptProtectedData appends, so leftovers in the caller's buffer would end up in front of
    // the credential.
    value.wipe();
    SecureByteArray sealed;
    const auto cached = m_cache.find(key);
    if (cached != m_cache.end()) {
        sealed = cached->second;
    } else {
        VORLYN_LOG(Logging::Trace, "RegistrySecureStorageWin") << "No cached protected data found, reading from registry";
        sealed = WindowsRegistry::readRegistryValue(kRegistryRoot, valueName(key));
    }
    if (sealed.isEmpty())
        return;
    if (!decryptProtectedData(sealed, value)) {
        VORLYN_LOG(Logging::Error, "RegistrySecureStorageWin")
                .setEventName(QStringLiteral("failedToDecryptProtectedCred"))
            << "KEY: " << keyText(key);
        // The caller gets no error code: a missing key and a failed unsealing both leave value
        // empty, and hasCredential tells them apart.
        value.wipe();
    }
}

bool RegistrySecureStorageWin::hasCredential(const std::wstring& key) {
    if (m_cache.count(key))
        return true;
    if (!WindowsRegistry::hasRegistryValue(kRegistryRoot, valueName(key)))
        return false;
    VORLYN_LOG(Logging::Trace, "RegistrySecureStorageWin") << "Credentials found in registry but they are not cached";
    return true;
}

void RegistrySecureStorageWin::removeCredential(const std::wstring& key) {
    // Both copies have to go: getCredential and hasCredential ask the cache first and would still
    // find the key.
    m_cache.erase(key);
    WindowsRegistry::deleteRegistryValue(kRegistryRoot, valueName(key));
}

}  // namespace Vorlyn
