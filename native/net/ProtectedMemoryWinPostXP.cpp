/*
 * Encrypts and decrypts a buffer in place with a pair of crypt32 functions looked up at run time.
 * protect and unprotect first go through lazyInitialization, then hand the matching pointer to
 * crypt, which makes the call and logs a failure. The constructor gives the API's block size to
 * the base class.
 */
#include "net/ProtectedMemoryWinPostXP.h"

#include "Util/src/LogStream.h"
#include "platform/win32/crypto/DataProtection.h"
#include "platform/win32/base/LastError.h"

namespace Vorlyn {

namespace {

using MemoryFunction = BOOL (*)(void* data, DWORD size, DWORD flags);

bool crypt(FARPROC function, SecureByteArray& buffer, const char* failureEvent) {
    // The API accepts only sizes that are multiples of CRYPTPROTECTMEMORY_BLOCK_SIZE, so the
    // buffer must already be padded here.
    if (reinterpret_cast<MemoryFunction>(function)(buffer.data(), static_cast<DWORD>(buffer.size()),
                                                   CRYPTPROTECTMEMORY_SAME_PROCESS))
        return true;
    VORLYN_LOG(Logging::Error, "ProtectedMemoryWinPostXP")
        .setEventName(QLatin1String(failureEvent))
        .addMetadata(QStringLiteral("code"), static_cast<qulonglong>(GetLastError()));
    return false;
}

}  // namespace

ProtectedMemoryWinPostXP::ProtectedMemoryWinPostXP() : ProtectedMemoryWin(CRYPTPROTECTMEMORY_BLOCK_SIZE) {}

bool ProtectedMemoryWinPostXP::lazyInitialization() {
    // Until both pointers are set, each call tries the lookup again.
    return (m_protect && m_unprotect) ||
           resolve("ProtectedMemoryWinPostXP", L"crypt32", "noCrypt32Lib",
                   {{"CryptUnprotectMemory", "noCryptUnprotectMemory", &m_unprotect},
                    {"CryptProtectMemory", "noCryptProtectMemory", &m_protect}});
}

bool ProtectedMemoryWinPostXP::protect(SecureByteArray& buffer) {
    return lazyInitialization() && crypt(m_protect, buffer, "cryptProtectMemoryFailed");
}

bool ProtectedMemoryWinPostXP::unprotect(SecureByteArray& buffer) {
    return lazyInitialization() && crypt(m_unprotect, buffer, "cryptUnprotectMemoryFailed");
}

}  // namespace Vorlyn
