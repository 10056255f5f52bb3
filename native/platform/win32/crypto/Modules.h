#pragma once
// Run-time lookup of system functions by module and name, as callers do for functions that not
// every Windows release exports. The modules known here are "crypt32" (CryptProtectData,
// CryptUnprotectData, CryptProtectMemory, CryptUnprotectMemory) and "Advapi32"
// (SystemFunction040, SystemFunction041); names are matched ignoring case, with or without
// ".dll". Either can be made missing (CryptFaults.h).
// Thread: any; the last error is per thread.

#include "win32/base/Types.h"

using HMODULE = HINSTANCE;
// Callers cast the address to the function's own type.
using FARPROC = void (*)();

constexpr LONG ERROR_MOD_NOT_FOUND = 126;
constexpr LONG ERROR_PROC_NOT_FOUND = 127;

// Null with ERROR_MOD_NOT_FOUND for a module this layer does not know or that is made missing.
HMODULE LoadLibraryW(LPCWSTR fileName);
// Null with ERROR_PROC_NOT_FOUND for a name the module does not export or that is made missing;
// ERROR_INVALID_HANDLE for a handle LoadLibraryW did not give.
FARPROC GetProcAddress(HMODULE module, const char* procName);
// The modules stay loaded for the process's life: TRUE, nothing else happens.
BOOL FreeLibrary(HMODULE module);
