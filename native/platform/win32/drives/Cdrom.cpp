/*
 * Answers a small set of Windows drive and device calls on top of CdDrives. CreateFileA opens a
 * drive and puts it in a table; the HANDLE it returns is the key by which DeviceIoControl finds
 * the drive and CloseHandle frees it. A failure set on a fake drive is checked before the drive
 * itself is asked. The device calls leave the reason for a failure as the last error.
 */
#include "win32/drives/Cdrom.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "win32/base/LastError.h"
#include "win32/drives/CdDrives.h"

namespace {

struct DeviceHandle {
    char letter;
    std::unique_ptr<Win32::CdDrives::Device> device;
};

class DeviceHandleTable {
public:
    // The key is the entry's own address, read before the move below empties `handle`. The entry
    // lives on the heap, so the address holds when the map rehashes.
    HANDLE add(std::unique_ptr<DeviceHandle> handle) {
        std::lock_guard<std::mutex> lock(m_mutex);
        HANDLE key = handle.get();
        m_handles.emplace(key, std::move(handle));
        return key;
    }
    // The handle stays valid while its user holds it (one thread at a time, as the API says).
    DeviceHandle* find(HANDLE key) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_handles.find(key);
        return it == m_handles.end() ? nullptr : it->second.get();
    }
    bool remove(HANDLE key) {
        // Declared before the lock, so it is destroyed after the lock is released: closing the
        // device does not hold up other threads' lookups.
        std::unique_ptr<DeviceHandle> gone;
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_handles.find(key);
        if (it == m_handles.end()) return false;
        gone = std::move(it->second);
        m_handles.erase(it);
        return true;
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_handles.size();
    }

private:
    std::mutex m_mutex;
    std::unordered_map<HANDLE, std::unique_ptr<DeviceHandle>> m_handles;
};

DeviceHandleTable& deviceHandles() {
    static DeviceHandleTable table;
    return table;
}

// The upper-case letter of "X:" or "X:\", with an optional "\\.\" in front; nullopt otherwise.
std::optional<char> driveLetter(LPCSTR path, bool trailingBackslash) {
    if (!path) return std::nullopt;
    std::string_view text(path);
    // With `trailingBackslash`, "\\.\d:\" loses its prefix, then its last backslash, and "d:"
    // gives 'D'. Without it the same path keeps three characters and is refused.
    if (text.substr(0, 4) == "\\\\.\\") text.remove_prefix(4);
    if (trailingBackslash && !text.empty() && text.back() == '\\') text.remove_suffix(1);
    if (text.size() != 2 || text[1] != ':' || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

}  // namespace

UINT GetDriveTypeA(LPCSTR rootPath) {
    const auto letter = driveLetter(rootPath, true);
    if (!letter) return DRIVE_UNKNOWN;
    if (Win32::CdDrives::isCdDrive(*letter)) return DRIVE_CDROM;
    return *letter == 'C' ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
}

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/, void* /*security*/,
                   DWORD creationDisposition, DWORD /*flags*/, HANDLE /*templateFile*/) {
    const auto letter = driveLetter(fileName, false);
    if (!letter || creationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // A bit beyond GENERIC_READ is refused, so GENERIC_READ combined with a write bit fails, while
    // an access of 0 passes.
    if (desiredAccess & ~GENERIC_READ) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (const auto failure = Win32::CdDrives::injectedFailure(*letter, Win32::CdCommand::CreateFile)) {
        SetLastError(*failure);
        return INVALID_HANDLE_VALUE;
    }
    DWORD error = ERROR_SUCCESS;
    auto device = Win32::CdDrives::open(*letter, &error);
    if (!device) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return deviceHandles().add(std::make_unique<DeviceHandle>(DeviceHandle{*letter, std::move(device)}));
}

BOOL DeviceIoControl(HANDLE device, DWORD controlCode, void* in, DWORD inSize, void* out, DWORD outSize,
                     LPDWORD bytesReturned, void* overlapped) {
    DeviceHandle* handle = deviceHandles().find(device);
    if (!handle) return Win32::failWith(ERROR_INVALID_HANDLE);
    if (controlCode != IOCTL_CDROM_READ_TOC_EX) return Win32::failWith(ERROR_INVALID_FUNCTION);
    if (!in || inSize < 4 || !out || overlapped) return Win32::failWith(ERROR_INVALID_PARAMETER);
    // Only the low four bits count: a first byte of 0x84 still asks for ATIP, 0x00 does not.
    if ((static_cast<const BYTE*>(in)[0] & 0x0F) != CDROM_READ_TOC_EX_FORMAT_ATIP) return Win32::failWith(ERROR_INVALID_FUNCTION);
    if (outSize < 4) return Win32::failWith(ERROR_INSUFFICIENT_BUFFER);
    if (const auto failure = Win32::CdDrives::injectedFailure(handle->letter, Win32::CdCommand::ReadAtip)) {
        return Win32::failWith(static_cast<LONG>(*failure));
    }
    // The size is fixed at 4 however large `outSize` is; the check above makes sure those bytes
    // fit. `bytesReturned` is written on success only and may be null.
    const DWORD error = handle->device->readAtip(static_cast<BYTE*>(out), 4);
    if (error != ERROR_SUCCESS) return Win32::failWith(static_cast<LONG>(error));
    if (bytesReturned) *bytesReturned = 4;
    return TRUE;
}

// Removing the entry destroys its Device as well. A value not in the table, such as
// INVALID_HANDLE_VALUE, gives the error.
BOOL CloseHandle(HANDLE handle) { return deviceHandles().remove(handle) ? TRUE : Win32::failWith(ERROR_INVALID_HANDLE); }

namespace Win32 {

size_t openDeviceHandleCount() { return deviceHandles().size(); }

}  // namespace Win32
