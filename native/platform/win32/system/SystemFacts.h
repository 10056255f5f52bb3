#pragma once
// Facts about the machine and the user, as kernel32 and advapi32 give them, read from Linux
// through the fact sources (FactSources.h says what each reports when its source fails).
// Thread: any.

#include <optional>
#include <string>

#include "win32/base/Types.h"

constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM = 5;
constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;
constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;

constexpr DWORD FILE_CASE_SENSITIVE_SEARCH = 0x00000001;
constexpr DWORD FILE_CASE_PRESERVED_NAMES = 0x00000002;
constexpr DWORD FILE_UNICODE_ON_DISK = 0x00000004;

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER*;

struct MEMORYSTATUSEX {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    ULONGLONG ullTotalPhys;
    ULONGLONG ullAvailPhys;
    ULONGLONG ullTotalPageFile;
    ULONGLONG ullAvailPageFile;
    ULONGLONG ullTotalVirtual;
    ULONGLONG ullAvailVirtual;
    ULONGLONG ullAvailExtendedVirtual;
};
static_assert(sizeof(MEMORYSTATUSEX) == 64, "callers set dwLength to 64");

// `size` is in characters including the terminator: on entry the buffer's capacity, on success
// the characters written. A short buffer: FALSE, ERROR_INSUFFICIENT_BUFFER, *size = needed.
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);
// The NetBIOS name: the host name up to its first dot, upper-cased, at most 15 characters.
// On success *size is the length without the terminator; a short buffer gives FALSE,
// ERROR_BUFFER_OVERFLOW and *size = the length with the terminator.
BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);
void GetNativeSystemInfo(SYSTEM_INFO* info);
// dwLength must be sizeof(MEMORYSTATUSEX), else FALSE and ERROR_INVALID_PARAMETER.
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);
// `rootPath` is any native path ("/home/me"), null meaning the current directory; the answer is
// for the volume that holds it. The serial is stable for a volume and differs between volumes.
// Linux keeps no label here: the volume name is empty. Every output pointer may be null; a
// short name buffer gives FALSE and ERROR_INSUFFICIENT_BUFFER.
BOOL GetVolumeInformationW(LPCWSTR rootPath, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serialNumber,
                           LPDWORD maxComponentLength, LPDWORD fileSystemFlags, LPWSTR fileSystemName,
                           DWORD fileSystemNameSize);
// The bytes of the volume holding `directory` (any native path; null: the current directory):
// free to this process, in all, free in all. Every output pointer may be null.
BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeBytesAvailableToCaller, PULARGE_INTEGER totalBytes,
                         PULARGE_INTEGER totalFreeBytes);

namespace Win32 {

// The name GetComputerNameW answers; nullopt when the host name cannot be read.
std::optional<std::wstring> netbiosComputerName();

}  // namespace Win32
