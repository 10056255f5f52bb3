#pragma once
// The Windows version this layer reports, and the probes that compare against it. The version is
// a setting of the layer (default 6.1 workstation, Windows 7), not a fact of Linux.
// Thread: any; the setting is read atomically.

#include "win32/base/Types.h"

struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char16_t szCSDVersion[128];  // UTF-16 so the record keeps its 284 bytes
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXW) == 284, "callers set dwOSVersionInfoSize to 284");

constexpr DWORD VER_MINORVERSION = 0x0000001;
constexpr DWORD VER_MAJORVERSION = 0x0000002;
constexpr DWORD VER_PRODUCT_TYPE = 0x0000080;

constexpr BYTE VER_EQUAL = 1;
constexpr BYTE VER_GREATER = 2;
constexpr BYTE VER_GREATER_EQUAL = 3;
constexpr BYTE VER_LESS = 4;
constexpr BYTE VER_LESS_EQUAL = 5;

constexpr BYTE VER_NT_WORKSTATION = 1;
constexpr BYTE VER_NT_DOMAIN_CONTROLLER = 2;
constexpr BYTE VER_NT_SERVER = 3;

// Records `condition` for each type bit of `typeMask` in `conditionMask` (three bits per type).
ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition);
// TRUE when every field named in `typeMask` satisfies its condition against the reported
// version. With both the major and the minor version named, the pair is compared as one number
// under the major version's condition. A false answer: FALSE, ERROR_OLD_WIN_VERSION. A size
// field other than 284, a type bit other than the three above, or a type without a condition:
// FALSE, ERROR_INVALID_PARAMETER.
BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* versionInfo, DWORD typeMask, DWORDLONG conditionMask);

namespace Win32 {

struct WindowsVersion {
    DWORD major;
    DWORD minor;
    BYTE productType;
};

// The minor version is kept in 24 bits, far above any release's.
void setReportedWindowsVersion(DWORD major, DWORD minor, BYTE productType);
WindowsVersion reportedWindowsVersion();

}  // namespace Win32
