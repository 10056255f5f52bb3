/*
 * Answers Windows system queries in their own structures, buffers and error codes. Most facts come
 * through Win32::ask from the replaceable fact sources; page size, processor count and the current
 * directory are asked of the system directly. The functions that return BOOL check their arguments
 * first, then get the fact, then fill the outputs, and set the last error on each path that
 * returns FALSE. The text functions differ in how they count the terminator, so their size
 * handling can't be merged as it stands.
 */
#include "win32/system/SystemFacts.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "win32/base/LastError.h"
#include "win32/base/WideText.h"
#include "win32/system/FactSources.h"

namespace {

WORD architectureCode(std::string_view machine) {
    if (machine == "x86_64" || machine == "amd64") return PROCESSOR_ARCHITECTURE_AMD64;
    // Accepts i386, i486, i586 and i686.
    if (machine.size() == 4 && machine[0] == 'i' && machine[1] >= '3' && machine[1] <= '6' && machine.substr(2) == "86") {
        return PROCESSOR_ARCHITECTURE_INTEL;
    }
    if (machine == "ia64") return PROCESSOR_ARCHITECTURE_IA64;
    if (machine == "aarch64" || machine == "arm64") return PROCESSOR_ARCHITECTURE_ARM64;
    // Must follow the ARM64 test, since "arm64" also starts with "arm". Names such as "armv7l" end
    // up here.
    if (machine.substr(0, 3) == "arm") return PROCESSOR_ARCHITECTURE_ARM;
    return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

DWORD processorType(WORD architecture) {
    switch (architecture) {
    case PROCESSOR_ARCHITECTURE_AMD64: return 8664;
    case PROCESSOR_ARCHITECTURE_INTEL: return 586;
    case PROCESSOR_ARCHITECTURE_IA64: return 2200;
    default: return 0;
    }
}

std::optional<std::string> currentDirectory() {
    char path[PATH_MAX];
    // Fails when the folder has been removed or its path doesn't fit in PATH_MAX; callers report
    // that as ERROR_PATH_NOT_FOUND.
    if (!getcwd(path, sizeof path)) return std::nullopt;
    return std::string(path);
}

}  // namespace

namespace Win32 {

std::optional<std::wstring> netbiosComputerName() {
    const auto host = ask(factSources().hostName);
    if (!host) return std::nullopt;
    // Keeps the part before the first dot, or the whole name when there is none: "studio.lan"
    // becomes "studio", and finally "STUDIO". A name that begins with a dot leaves nothing and
    // gives nullopt.
    auto wide = fromUtf8(host->substr(0, host->find('.')));
    if (!wide || wide->empty()) return std::nullopt;
    wide->resize(std::min<size_t>(wide->size(), MAX_COMPUTERNAME_LENGTH));
    for (wchar_t& c : *wide) {
        // Only ASCII letters are raised, so the result doesn't depend on the process's locale.
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return wide;
}

}  // namespace Win32

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto name = Win32::ask(Win32::factSources().userName);
    if (!name || name->empty()) {
        SetLastError(ERROR_NONE_MAPPED);
        return FALSE;
    }
    // The count includes the terminator, on success as well as on failure: "anna" reports 5.
    const auto needed = static_cast<DWORD>(name->size() + 1);
    // Reads the caller's capacity from *size, so it has to run before *size is overwritten with
    // the needed length.
    const bool copied = Win32::copyTerminated(*name, buffer, *size);
    *size = needed;
    if (!copied) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    return TRUE;
}

BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto name = Win32::netbiosComputerName();
    if (!name) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // On failure *size includes the terminator, so the caller knows how much to allocate; on
    // success it doesn't. "STUDIO" reports 7 when the buffer is too small and 6 once copied.
    if (!Win32::copyTerminated(*name, buffer, *size)) {
        *size = static_cast<DWORD>(name->size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    *size = static_cast<DWORD>(name->size());
    return TRUE;
}

void GetNativeSystemInfo(SYSTEM_INFO* info) {
    if (!info) return;
    // Fields not assigned below stay zero instead of holding whatever the caller's memory held.
    std::memset(info, 0, sizeof *info);
    const auto machine = Win32::ask(Win32::factSources().machineArchitecture);
    info->wProcessorArchitecture = machine ? architectureCode(*machine) : PROCESSOR_ARCHITECTURE_UNKNOWN;
    info->dwProcessorType = processorType(info->wProcessorArchitecture);
    const long pageSize = sysconf(_SC_PAGESIZE);
    info->dwPageSize = pageSize > 0 ? static_cast<DWORD>(pageSize) : 4096;
    info->dwAllocationGranularity = 65536;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x10000));
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x7FFFFFFEFFFFULL));
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
    const DWORD maskBits = std::min<DWORD>(info->dwNumberOfProcessors, sizeof(DWORD_PTR) * 8);
    // Sets one bit for each processor: 8 give (1 << 8) - 1 = 0xFF. Shifting by the full width of
    // the type is undefined in C++, so a count that fills the mask takes the all-ones branch.
    info->dwActiveProcessorMask = maskBits >= sizeof(DWORD_PTR) * 8 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << maskBits) - 1;
}

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
    // The caller must set dwLength before the call; a structure of another size is refused before
    // anything is written to it.
    if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto memory = Win32::ask(Win32::factSources().memory);
    if (!memory) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // The user part of a 47-bit address space, as a 64-bit process sees it.
    constexpr ULONGLONG userAddressSpace = 0x7FFFFFFE0000ULL;
    status->ullTotalPhys = memory->totalPhysical;
    // Capped at the total so that the subtraction for dwMemoryLoad can't wrap around, whatever the
    // fact source reports.
    status->ullAvailPhys = std::min(memory->availablePhysical, memory->totalPhysical);
    // Windows counts physical memory and swap together as the page file limit, so both sums
    // include the physical part.
    status->ullTotalPageFile = memory->totalPhysical + memory->totalSwap;
    status->ullAvailPageFile = status->ullAvailPhys + std::min(memory->availableSwap, memory->totalSwap);
    status->ullTotalVirtual = userAddressSpace;
    status->ullAvailVirtual = userAddressSpace;
    status->ullAvailExtendedVirtual = 0;
    // A whole percentage, rounded down: 16 GiB in total with 4 GiB available gives 75. The test
    // for zero avoids a division by zero if a fact source reports no memory.
    status->dwMemoryLoad = memory->totalPhysical
                               ? static_cast<DWORD>((memory->totalPhysical - status->ullAvailPhys) * 100 / memory->totalPhysical)
                               : 0;
    return TRUE;
}

BOOL GetVolumeInformationW(LPCWSTR rootPath, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serialNumber,
                           LPDWORD maxComponentLength, LPDWORD fileSystemFlags, LPWSTR fileSystemName,
                           DWORD fileSystemNameSize) {
    // A null root stands for the current directory. The error below depends on which was used: a
    // given path that can't be converted is a bad parameter, an unavailable current directory a
    // missing path.
    const auto path = rootPath ? Win32::toUtf8(rootPath) : currentDirectory();
    if (!path) {
        SetLastError(rootPath ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const auto volume = Win32::ask(Win32::factSources().volume, *path);
    if (!volume) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // Null buffers are skipped, and the volume's label is reported as empty. The texts are copied
    // before the numbers are stored, so a buffer that is too small leaves the numeric outputs
    // untouched, though the label may already have been written.
    if ((volumeName && !Win32::copyTerminated(L"", volumeName, volumeNameSize)) ||
        (fileSystemName && !Win32::copyTerminated(volume->fileSystemName, fileSystemName, fileSystemNameSize))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (serialNumber) *serialNumber = volume->serialNumber;
    if (maxComponentLength) *maxComponentLength = volume->maxComponentLength;
    if (fileSystemFlags) *fileSystemFlags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
    return TRUE;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeBytesAvailableToCaller, PULARGE_INTEGER totalBytes,
                         PULARGE_INTEGER totalFreeBytes) {
    const auto path = directory ? Win32::toUtf8(directory) : currentDirectory();
    if (!path) {
        SetLastError(directory ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const auto space = Win32::ask(Win32::factSources().diskSpace, *path);
    if (!space) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // Each output is optional, and none is written unless the look-up succeeded.
    if (freeBytesAvailableToCaller) freeBytesAvailableToCaller->QuadPart = space->availableToCaller;
    if (totalBytes) totalBytes->QuadPart = space->total;
    if (totalFreeBytes) totalFreeBytes->QuadPart = space->free;
    return TRUE;
}
