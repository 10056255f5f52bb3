/*
 * Holds the reported Windows version in one atomic word and answers version probes against it. A
 * caller builds a condition mask with VerSetConditionMask, and VerifyVersionInfoW reads the same
 * three-bit slots back through conditionFor, so both must agree on the layout. Verification checks
 * its arguments first, then takes one snapshot of the version, so a concurrent change cannot split
 * a single answer.
 */
#include "win32/system/VersionInfo.h"

#include <atomic>
#include <initializer_list>

#include "win32/base/LastError.h"

namespace {

// major (32 bits) | minor (24 bits) | product type (8 bits), so a reader never sees half an update.
std::atomic<uint64_t> reported{(uint64_t{6} << 32) | (uint64_t{1} << 8) | VER_NT_WORKSTATION};

constexpr DWORD supportedTypes = VER_MINORVERSION | VER_MAJORVERSION | VER_PRODUCT_TYPE;

// The type bit's position picks the slot: VER_PRODUCT_TYPE (0x80) is bit 7, so its condition sits
// in bits 21 to 23. `typeBit` must not be zero, or the loop has no bit to stop at.
BYTE conditionFor(DWORDLONG conditionMask, DWORD typeBit) {
    int index = 0;
    while (!(typeBit & (1u << index))) ++index;
    return static_cast<BYTE>((conditionMask >> (3 * index)) & 0x7);
}

bool satisfies(uint64_t actual, uint64_t wanted, BYTE condition) {
    switch (condition) {
    case VER_EQUAL: return actual == wanted;
    case VER_GREATER: return actual > wanted;
    case VER_GREATER_EQUAL: return actual >= wanted;
    case VER_LESS: return actual < wanted;
    case VER_LESS_EQUAL: return actual <= wanted;
    default: return false;
    }
}

bool isCondition(BYTE condition) { return condition >= VER_EQUAL && condition <= VER_LESS_EQUAL; }

}  // namespace

ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition) {
    for (int index = 0; index < 32; ++index) {
        // Types from bit 21 up have no whole slot in 64 bits (21 * 3 + 3 = 66) and are skipped.
        if (!(typeMask & (1u << index)) || index * 3 + 3 > 64) continue;
        // Clearing the slot lets a second call replace the condition; merging 1 into 2 would read
        // as 3.
        conditionMask &= ~(ULONGLONG{0x7} << (3 * index));
        conditionMask |= ULONGLONG{condition & 0x7u} << (3 * index);
    }
    return conditionMask;
}

BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* versionInfo, DWORD typeMask, DWORDLONG conditionMask) {
    if (!versionInfo || versionInfo->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW) || typeMask == 0 ||
        (typeMask & ~supportedTypes)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A slot that was never set reads 0 and is refused here.
    for (DWORD bit : {VER_MINORVERSION, VER_MAJORVERSION, VER_PRODUCT_TYPE}) {
        if ((typeMask & bit) && !isCondition(conditionFor(conditionMask, bit))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    const Win32::WindowsVersion actual = Win32::reportedWindowsVersion();
    bool result = true;
    if ((typeMask & VER_MAJORVERSION) && (typeMask & VER_MINORVERSION)) {
        // With the major version in the high half, one comparison orders the pair: 10.0 passes "at
        // least 6.1" although its minor 0 is below 1.
        const uint64_t actualPair = (uint64_t{actual.major} << 32) | actual.minor;
        const uint64_t wantedPair = (uint64_t{versionInfo->dwMajorVersion} << 32) | versionInfo->dwMinorVersion;
        result = satisfies(actualPair, wantedPair, conditionFor(conditionMask, VER_MAJORVERSION));
    } else if (typeMask & VER_MAJORVERSION) {
        result = satisfies(actual.major, versionInfo->dwMajorVersion, conditionFor(conditionMask, VER_MAJORVERSION));
    } else if (typeMask & VER_MINORVERSION) {
        result = satisfies(actual.minor, versionInfo->dwMinorVersion, conditionFor(conditionMask, VER_MINORVERSION));
    }
    if (result && (typeMask & VER_PRODUCT_TYPE)) {
        result = satisfies(actual.productType, versionInfo->wProductType, conditionFor(conditionMask, VER_PRODUCT_TYPE));
    }
    if (!result) {
        SetLastError(ERROR_OLD_WIN_VERSION);
        return FALSE;
    }
    return TRUE;
}

namespace Win32 {

void setReportedWindowsVersion(DWORD major, DWORD minor, BYTE productType) {
    // The mask keeps a large minor version from spilling into the major one.
    reported = (uint64_t{major} << 32) | (uint64_t{minor & 0xFFFFFFu} << 8) | productType;
}

WindowsVersion reportedWindowsVersion() {
    const uint64_t packed = reported;
    return WindowsVersion{static_cast<DWORD>(packed >> 32), static_cast<DWORD>((packed >> 8) & 0xFFFFFF),
                          static_cast<BYTE>(packed & 0xFF)};
}

}  // namespace Win32
