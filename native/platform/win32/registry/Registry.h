#pragma once
// The registry: HKEY_CURRENT_USER is a persistent per-user store (see UserRegistryStore.h);
// HKEY_LOCAL_MACHINE is read-only and answers machine facts from Linux (see MachineRegistry.h).
// Key paths are backslash-separated and compared ignoring case; a trailing backslash is allowed.
// REG_SZ data is a string's WCHAR units (4 bytes each here) followed by one zero unit; every
// cbData is in bytes.
// Thread: any; handles may be shared between threads but not closed while another thread uses them.
// Failure: the status code (LSTATUS) of the real API: ERROR_FILE_NOT_FOUND for a missing key or
// value, ERROR_ACCESS_DENIED for a write to HKEY_LOCAL_MACHINE or through a handle opened without
// the right, ERROR_MORE_DATA for a short buffer, ERROR_INVALID_HANDLE for a closed handle,
// ERROR_KEY_DELETED for a handle whose key was deleted, ERROR_REGISTRY_CORRUPT when the store
// file was found damaged (it is kept beside as "<name>.bad", or "<name>.bad-1", ... when earlier
// damaged copies hold those names), and file-system failures as
// ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ERROR_WRITE_FAULT or ERROR_READ_FAULT.

#include <string>

#include "win32/base/Types.h"

extern const HKEY HKEY_LOCAL_MACHINE;
extern const HKEY HKEY_CURRENT_USER;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
// One registry view is modelled: the view flags are accepted and change nothing.
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_DELETE = 0x00010000;
constexpr REGSAM KEY_READ_CONTROL = 0x00020000;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens an existing key; a null or empty sub-key opens another handle to `key` itself.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
// Opens the key, creating it and any missing parent (the parent handle needs KEY_CREATE_SUB_KEY).
// `keyClass`, `options` and `security` are accepted and ignored.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                        void* security, PHKEY result, LPDWORD disposition);
// The name of the `index`th direct sub-key (in the order of the names ignoring case), with a
// terminator, into `name` of *cchName characters; *cchName becomes its length without the
// terminator. ERROR_NO_MORE_ITEMS past the last one, ERROR_MORE_DATA (nothing written) when the
// buffer is short. The handle needs KEY_ENUMERATE_SUB_KEYS. Keys have no class and no write time
// here: a class buffer gets an empty text, a time is left alone.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD reserved, LPWSTR keyClass,
                      LPDWORD cchClass, void* lastWriteTime);
// A null `data` with a non-null `cbData` asks for the size; a short buffer gives ERROR_MORE_DATA
// with the size needed in *cbData. A null or empty name is the key's default value.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD cbData);
// Stores `cbData` bytes as given (no terminator is added to string types).
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);
// Deletes a key that has no sub-keys (a key with sub-keys gives ERROR_ACCESS_DENIED).
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Closing a predefined key is a no-op that succeeds.
LSTATUS RegCloseKey(HKEY key);

namespace Win32 {

// Puts the HKEY_CURRENT_USER store in `path` from now on ("" for the default location under the
// user's configuration folder); what was loaded is dropped and the next call reads the file.
void setUserRegistryFile(const std::string& path);
// The store file in force; empty when the user has no home folder.
std::string userRegistryFile();
// Handles opened and not yet closed, so tests can check that callers close what they open.
size_t openRegistryHandleCount();

}  // namespace Win32
