#pragma once
// The read-only HKEY_LOCAL_MACHINE: the few keys the client reads, answered from machine facts.
//   SOFTWARE\Microsoft\Cryptography            "MachineGuid" (REG_SZ): the machine id as a
//                                              lower-case GUID, xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx
//   HARDWARE\DESCRIPTION\System\CentralProcessor\0   "~MHz" (REG_DWORD): the processor's speed
//   SOFTWARE\Microsoft\Windows NT\CurrentVersion     exists, with no product data
// and the keys above them. A value whose fact cannot be read is ERROR_FILE_NOT_FOUND; its key
// still exists.
// Thread: any; no state.

#include <string_view>

#include "win32/RegistryTree.h"

namespace Win32::MachineRegistry {

bool keyExists(std::wstring_view path);
LSTATUS queryValue(std::wstring_view path, std::wstring_view name, RegistryValue* value);

}  // namespace Win32::MachineRegistry
