/*
 * Answers module and export lookups from two static objects, whose addresses serve as the handles,
 * and a fixed table of functions, so no library is really loaded. LoadLibraryW turns the file name
 * into a key, and GetProcAddress accepts a handle by its address. Faults are consulted at each
 * call: a handle got earlier still works after its module is made missing.
 */
#include "win32/crypto/Modules.h"

#include <cstring>
#include <cwctype>
#include <string>

#include "win32/base/LastError.h"
#include "win32/crypto/CryptFaults.h"
#include "win32/crypto/DataProtection.h"

struct HINSTANCE__ {
    const wchar_t* name;
};

namespace {

HINSTANCE__ crypt32{L"crypt32"};
HINSTANCE__ advapi32{L"advapi32"};

// "Crypt32.DLL" gives "crypt32". A folder in the name is kept, so a full path matches neither
// module.
std::wstring moduleKey(LPCWSTR fileName) {
    std::wstring key;
    for (const wchar_t* c = fileName; *c; ++c) key += static_cast<wchar_t>(std::towlower(static_cast<wint_t>(*c)));
    if (key.size() > 4 && key.compare(key.size() - 4, 4, L".dll") == 0) key.resize(key.size() - 4);
    return key;
}

// A name is found only under its own module: "SystemFunction040" asked of crypt32 gives null.
FARPROC exportOf(const HINSTANCE__* module, const char* name) {
    struct Export {
        const HINSTANCE__* module;
        const char* name;
        FARPROC address;
    };
    static const Export exports[] = {
        {&crypt32, "CryptProtectData", reinterpret_cast<FARPROC>(&CryptProtectData)},
        {&crypt32, "CryptUnprotectData", reinterpret_cast<FARPROC>(&CryptUnprotectData)},
        {&crypt32, "CryptProtectMemory", reinterpret_cast<FARPROC>(&CryptProtectMemory)},
        {&crypt32, "CryptUnprotectMemory", reinterpret_cast<FARPROC>(&CryptUnprotectMemory)},
        {&advapi32, "SystemFunction040", reinterpret_cast<FARPROC>(&SystemFunction040)},
        {&advapi32, "SystemFunction041", reinterpret_cast<FARPROC>(&SystemFunction041)},
    };
    for (const Export& entry : exports) {
        if (entry.module == module && std::strcmp(entry.name, name) == 0) return entry.address;
    }
    return nullptr;
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR fileName) {
    const std::wstring key = fileName ? moduleKey(fileName) : std::wstring();
    HINSTANCE__* module = key == crypt32.name ? &crypt32 : key == advapi32.name ? &advapi32 : nullptr;
    if (!module || Win32::cryptFaults().missingModules.count(key)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return module;
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
    if (module != &crypt32 && module != &advapi32) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const FARPROC address = procName ? exportOf(module, procName) : nullptr;
    // The address is tested first, so a null `procName` never reaches count(), which would build a
    // std::string from it.
    if (!address || Win32::cryptFaults().missingFunctions.count(procName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return address;
}

BOOL FreeLibrary(HMODULE) { return TRUE; }
