#pragma once
// The read-only HKEY_LOCAL_MACHINE: the few keys the client reads, answered from machine facts.
//   SOFTWARE\Microsoft\Cryptography            "MachineGuid" (REG_SZ): the machine id as a
//                                              lower-case GUID, xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx
//   HARDWARE\DESCRIPTION\System\CentralProcessor\0   "~MHz" (REG_DWORD): the processor's speed
//   SOFTWARE\Microsoft\Windows NT\CurrentVersion     exists, with no product data
// and the keys above them. A value whose fact cannot be read is ERROR_FILE_NOT_FOUND; its key
// still exists.
// Keys that describe software a Linux machine does not have (the registered media clients, the
// installed components) are absent unless a ScopedMachineKeys adds them.
// Thread: any; the added keys are guarded by one mutex.

#include <string>
#include <string_view>
#include <vector>

#include "win32/registry/RegistryTree.h"

namespace Win32::MachineRegistry {

bool keyExists(std::wstring_view path);
LSTATUS queryValue(std::wstring_view path, std::wstring_view name, RegistryValue* value);
// The names of the direct sub-keys of an existing key, each once, in the order of their folded names.
std::vector<std::wstring> subKeys(std::wstring_view path);

}  // namespace Win32

namespace Win32 {

// Keys and values added to HKEY_LOCAL_MACHINE for the life of the object (with the keys above
// them); several may live at once. A value it sets is answered before a value of the same name
// an earlier object set; the facts above are never replaced.
class ScopedMachineKeys {
public:
    ScopedMachineKeys();
    ~ScopedMachineKeys();
    ScopedMachineKeys(const ScopedMachineKeys&) = delete;
    ScopedMachineKeys& operator=(const ScopedMachineKeys&) = delete;

    void addKey(std::wstring_view path);
    // Adds the key when missing.
    void setValue(std::wstring_view path, RegistryValue value);
    void setDword(std::wstring_view path, std::wstring_view name, DWORD value);

private:
    RegistryTree m_keys;
};

}  // namespace Win32
