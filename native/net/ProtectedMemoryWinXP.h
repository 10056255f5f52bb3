#pragma once
// Memory protection of Windows XP: RtlEncryptMemory and RtlDecryptMemory, exported by "Advapi32"
// as SystemFunction040 and SystemFunction041, bound to this process.
// Thread: as ProtectedMemoryWin.

#include "net/ProtectedMemoryWin.h"
#include "platform/win32/crypto/DataProtection.h"

namespace Vorlyn {

class ProtectedMemoryWinXP : public ProtectedMemoryWin {
public:
    ProtectedMemoryWinXP();

    bool lazyInitialization() override;
    bool protect(SecureByteArray& buffer) override;
    bool unprotect(SecureByteArray& buffer) override;

private:
    FARPROC m_protect = nullptr;
    FARPROC m_unprotect = nullptr;
};

}  // namespace Vorlyn
