/*
 * Encrypts and decrypts a buffer in place through two Advapi32 exports found at run time. protect
 * and unprotect make sure both pointers are there before rtlCrypt calls one; if the lookup fails
 * they return false and leave the buffer untouched. The pointers stay in the object, so later
 * calls skip the lookup.
 */
#include "net/ProtectedMemoryWinXP.h"

#include "Util/src/LogStream.h"

namespace Vorlyn {

namespace {

using RtlMemoryFunction = NTSTATUS (*)(void* memory, ULONG length, ULONG optionFlags);

// An NTSTATUS is negative on failure.
bool rtlCrypt(FARPROC function, SecureByteArray& buffer, const char* failureEvent) {
    const NTSTATUS status = reinterpret_cast<RtlMemoryFunction>(function)(
        buffer.data(), static_cast<ULONG>(buffer.size()), RTL_ENCRYPT_OPTION_SAME_PROCESS);
    // Zero and informational codes pass; 0xC0000001, for one, has its top bit set and so reads as
    // a negative 32-bit number.
    if (status >= 0)
        return true;
    VORLYN_LOG(Logging::Error, "ProtectedMemoryWinXP")
        .setEventName(QLatin1String(failureEvent))
        .addMetadata(QStringLiteral("code"), status);
    return false;
}

}  // namespace

ProtectedMemoryWinXP::ProtectedMemoryWinXP() : ProtectedMemoryWin(CRYPTPROTECTMEMORY_BLOCK_SIZE) {}

bool ProtectedMemoryWinXP::lazyInitialization() {
    return (m_protect && m_unprotect) ||
           resolve("ProtectedMemoryWinXP", L"Advapi32", "noAdvapi32Lib",
                   {{"SystemFunction040", "noRtlEncryptMemory", &m_protect},
                    {"SystemFunction041", "noRtlDecryptMemory", &m_unprotect}});
}

bool ProtectedMemoryWinXP::protect(SecureByteArray& buffer) {
    return lazyInitialization() && rtlCrypt(m_protect, buffer, "winXPEncryptMemFailed");
}

bool ProtectedMemoryWinXP::unprotect(SecureByteArray& buffer) {
    return lazyInitialization() && rtlCrypt(m_unprotect, buffer, "winXPDecryptMemFailed");
}

}  // namespace Vorlyn
