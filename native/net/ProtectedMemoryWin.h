#pragma once
// Keeps secret bytes encrypted in place while they sit in this process's memory, with the
// system's memory protection; one variant per Windows generation finds the system functions at
// first use. Nothing protected outlives the process.
// Thread: not safe for concurrent use; its one owner (the protected-memory store) serialises it.
// Failure: false, logged; the buffer is then to be discarded.

#include <initializer_list>

#include "Util/src/SecureByteArray.h"
#include "platform/win32/crypto/Modules.h"

namespace Vorlyn {

class ProtectedMemoryWin {
public:
    virtual ~ProtectedMemoryWin() = default;
    ProtectedMemoryWin(const ProtectedMemoryWin&) = delete;
    ProtectedMemoryWin& operator=(const ProtectedMemoryWin&) = delete;

    // Finds the system functions; tried again (and logged again) on every call until found.
    virtual bool lazyInitialization() = 0;
    // In place; the length must be a multiple of the block size.
    virtual bool protect(SecureByteArray& buffer) = 0;
    virtual bool unprotect(SecureByteArray& buffer) = 0;

    // Pads the buffer to the next multiple of the block size and protects it in place. The padding
    // stays after unprotectData: the owner keeps the length and cuts it off.
    bool protectData(SecureByteArray& buffer);
    bool unprotectData(SecureByteArray& buffer);

protected:
    explicit ProtectedMemoryWin(int blockSize) : m_blockSize(blockSize) {}

    // One system function to find: its exported name, the INFO event when it is missing, and
    // where its address goes.
    struct Export {
        const char* name;
        const char* missingEvent;
        FARPROC* address;
    };
    // Loads `module` and looks the exports up in order, stopping at the first missing one; each
    // miss is an INFO event of `component` with the system's last error. The module stays loaded
    // for the process's life, so its handle is not kept.
    static bool resolve(const char* component, const wchar_t* module, const char* missingModuleEvent,
                        std::initializer_list<Export> exports);

private:
    const int m_blockSize;
};

}  // namespace Vorlyn
