/*
 * Keeps encrypted copies of the values in a map and decrypts only into the buffer of the caller
 * who asks. Saving copies, protects and then stores; reading copies the stored bytes out,
 * unprotects that copy and cuts off the padding. The map's own bytes stay encrypted throughout, so
 * a value can be read repeatedly.
 */
#include "net/ProtectedMemorySecureStorageWin.h"

#include "Util/src/LogStream.h"

namespace Vorlyn {

ProtectedMemorySecureStorageWin::ProtectedMemorySecureStorageWin(std::shared_ptr<ProtectedMemoryWin> protector)
    : m_protector(std::move(protector)) {}

bool ProtectedMemorySecureStorageWin::saveCredential(const std::wstring& key, const SecureByteArray& value) {
    removeCredential(key);
    if (value.isEmpty())
        return true;
    if (!m_protector)
        return false;
    // A deep copy: the caller's bytes stay as they are, and only this copy is encrypted.
    SecureByteArray copy(value.constData(), value.size());
    if (!m_protector->protectData(copy)) {
        VORLYN_LOG(Logging::Error, "ProtectedMemorySecureStorageWin").setEventName(QStringLiteral("protectMemoryFailed"));
        return false;
    }
    // The length comes from `value`, not from `copy`, which has been padded by now. With a block
    // size of 16, a 20-byte value is stored as 32 bytes with length 20.
    m_values[key] = {value.size(), copy};
    return true;
}

void ProtectedMemorySecureStorageWin::getCredential(const std::wstring& key, SecureByteArray& value) {
    value.wipe();
    // The hasCredential check also keeps at() below from throwing on an unknown key.
    if (!m_protector || !hasCredential(key))
        return;
    const auto& [length, stored] = m_values.at(key);
    value.append(stored.constData(), stored.size());
    if (!m_protector->unprotectData(value)) {
        VORLYN_LOG(Logging::Error, "ProtectedMemorySecureStorageWin").setEventName(QStringLiteral("unProtectMemoryFailed"));
        // After a failed call the buffer holds bytes that are not the credential, so it is emptied
        // and the caller sees no value.
        value.wipe();
        return;
    }
    // This has to come after unprotecting, which needs the whole blocks, padding included.
    value.truncate(length);
}

bool ProtectedMemorySecureStorageWin::hasCredential(const std::wstring& key) {
    if (m_values.empty()) {
        VORLYN_LOG(Logging::Info, "ProtectedMemorySecureStorageWin") << "memData is empty, no credential found";
        return false;
    }
    if (!m_values.count(key)) {
        VORLYN_LOG(Logging::Trace, "ProtectedMemorySecureStorageWin")
            << "memData doesn't contain credential for key: " << QString::fromStdWString(key).toStdString();
        return false;
    }
    return true;
}

void ProtectedMemorySecureStorageWin::removeCredential(const std::wstring& key) { m_values.erase(key); }

}  // namespace Vorlyn
