#pragma once
// Failure injection for the protection calls and the module lookups that reach them, so that the
// callers' fallbacks can be tested: a module or an exported function made missing, and a
// protection call made to fail with a chosen code.
// Thread: the faults are read from any thread; they are replaced (ScopedCryptFaults) only by
// tests, while no other thread calls.

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "win32/base/Types.h"

namespace Win32 {

enum class CryptCall { ProtectData, UnprotectData, ProtectMemory, UnprotectMemory };

struct CryptFaults {
    // Module names as LoadLibraryW is given them, lower case, without ".dll" ("crypt32").
    std::set<std::wstring> missingModules;
    // Exported names GetProcAddress does not find ("CryptProtectMemory").
    std::set<std::string> missingFunctions;
    // Called at the start of each protection call; a value fails the call with that code (the
    // last error, or for SystemFunction040/041 the status returned) before anything is changed.
    std::function<std::optional<LONG>(CryptCall)> failure;
};

const CryptFaults& cryptFaults();

// Installs `faults` for its lifetime and restores the previous set afterwards.
class ScopedCryptFaults {
public:
    explicit ScopedCryptFaults(CryptFaults faults);
    ~ScopedCryptFaults();
    ScopedCryptFaults(const ScopedCryptFaults&) = delete;
    ScopedCryptFaults& operator=(const ScopedCryptFaults&) = delete;

private:
    CryptFaults m_previous;
};

// The injected failure of `call`, if any.
std::optional<LONG> cryptFailure(CryptCall call);

}  // namespace Win32
