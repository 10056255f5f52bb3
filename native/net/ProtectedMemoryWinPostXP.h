#pragma once
// Memory protection of Windows Vista and later (and of 2000 and Server 2003): CryptProtectMemory
// and CryptUnprotectMemory of "crypt32", bound to this process.
// Thread: as ProtectedMemoryWin.

#include "net/ProtectedMemoryWin.h"
#include "platform/win32/base/Types.h"

namespace Vorlyn {

class ProtectedMemoryWinPostXP : public ProtectedMemoryWin {
public:
    ProtectedMemoryWinPostXP();

    bool lazyInitialization() override;
    bool protect(SecureByteArray& buffer) override;
    bool unprotect(SecureByteArray& buffer) override;

private:
    FARPROC m_protect = nullptr;
    FARPROC m_unprotect = nullptr;
};

}  // namespace Vorlyn
