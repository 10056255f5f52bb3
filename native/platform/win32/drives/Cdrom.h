#pragma once
// Drive types, device handles and the one device control request the client makes of a CD drive:
// whether the disc answers ATIP data (IOCTL_CDROM_READ_TOC_EX, format 4), which only recordable
// discs (CD-R, CD-RW) do. Drives are those of CdDrives.h. Root and device paths name a drive by
// its letter: "D:\", "D:", "\\.\D:\" and "\\.\D:" (any case).
// Thread: any; a handle may be used by one thread at a time.

#include "win32/base/Types.h"

using HANDLE = void*;
using LPCSTR = const char*;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_CDROM = 5;

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD OPEN_EXISTING = 3;

constexpr DWORD IOCTL_CDROM_READ_TOC_EX = 0x24054;
constexpr BYTE CDROM_READ_TOC_EX_FORMAT_ATIP = 0x4;

// DRIVE_CDROM for a CD drive's letter, DRIVE_FIXED for "C" (the system's disk), DRIVE_NO_ROOT_DIR
// for any other letter, DRIVE_UNKNOWN for a path that names no drive.
UINT GetDriveTypeA(LPCSTR rootPath);

// Opens the CD drive a device path names, for reading only (GENERIC_READ, OPEN_EXISTING); other
// paths, modes and drives give INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND or
// ERROR_ACCESS_DENIED. `security`, `flags` and `templateFile` are not used.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, void* security, DWORD creationDisposition,
                   DWORD flags, HANDLE templateFile);

// IOCTL_CDROM_READ_TOC_EX only, with a 4-byte input whose low four bits of the first byte give the
// format (4, ATIP; other formats give ERROR_INVALID_FUNCTION); at most the 4-byte header is
// answered. FALSE with ERROR_IO_DEVICE when the disc has no ATIP data, ERROR_NOT_READY without a
// disc, ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER or ERROR_INSUFFICIENT_BUFFER for bad
// arguments. `overlapped` must be null.
BOOL DeviceIoControl(HANDLE device, DWORD controlCode, void* in, DWORD inSize, void* out, DWORD outSize,
                     LPDWORD bytesReturned, void* overlapped);

// FALSE with ERROR_INVALID_HANDLE for a handle that is not open.
BOOL CloseHandle(HANDLE handle);

namespace Win32 {

// Device handles opened and not yet closed, so tests can check that callers close what they open.
size_t openDeviceHandleCount();

}  // namespace Win32
