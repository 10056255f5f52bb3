#pragma once
// Data protection bound to the user: CryptProtectData seals bytes with authenticated encryption
// (AES-256-GCM) under a per-user key, the optional entropy mixed in, and CryptUnprotectData opens
// them again; a blob sealed under another user key or another entropy, or changed in any byte,
// fails. The user key is 32 random bytes in an owner-only file (0600) beside the registry store
// ("protection.key"), made on first use. A key file that is not this user's own file of 32 bytes,
// or that another account could open, is set aside ("protection.key.bad", in place of the copy
// kept before; DamagedFile.h tells who set it aside) and a new key made: what the old key sealed
// is lost, as it was already, but later values are kept again. Blobs hold no description: one
// asked for comes back null.
// Memory protection bound to the process: CryptProtectMemory/CryptUnprotectMemory and their
// older names SystemFunction040/SystemFunction041 (RtlEncryptMemory, RtlDecryptMemory) encrypt a
// buffer in place under a random key of this process; lengths are multiples of 16, and only the
// same-process option is offered.
// Thread: any; the last error is per thread. Every call can be made to fail (CryptFaults.h).

#include <string>

#include "win32/base/Types.h"

struct DATA_BLOB {
    DWORD cbData;
    BYTE* pbData;
};

using NTSTATUS = LONG;

constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x1;
constexpr DWORD CRYPTPROTECTMEMORY_BLOCK_SIZE = 16;
constexpr DWORD CRYPTPROTECTMEMORY_SAME_PROCESS = 0x00;
constexpr DWORD CRYPTPROTECTMEMORY_CROSS_PROCESS = 0x01;
constexpr DWORD CRYPTPROTECTMEMORY_SAME_LOGON = 0x02;
constexpr ULONG RTL_ENCRYPT_OPTION_SAME_PROCESS = 0;

constexpr LONG ERROR_INVALID_DATA = 13;
constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS STATUS_NOT_SUPPORTED = static_cast<NTSTATUS>(0xC00000BB);

// Seals `dataIn` into `dataOut`, whose pbData the caller frees with LocalFree. `description`,
// `reserved` and `prompt` are accepted and not kept. FALSE with ERROR_INVALID_PARAMETER for a
// missing input or output, or ERROR_ACCESS_DENIED when the user key cannot be read or made (its
// folder cannot be made, or a damaged key file cannot be set aside).
BOOL CryptProtectData(DATA_BLOB* dataIn, LPCWSTR description, DATA_BLOB* optionalEntropy, void* reserved,
                      void* prompt, DWORD flags, DATA_BLOB* dataOut);
// Opens a blob of CryptProtectData into `dataOut` (freed with LocalFree). FALSE with
// ERROR_INVALID_DATA for a blob that does not open under this user key and entropy.
BOOL CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* description, DATA_BLOB* optionalEntropy, void* reserved,
                        void* prompt, DWORD flags, DATA_BLOB* dataOut);

// FALSE with ERROR_INVALID_PARAMETER when `size` is not a multiple of 16, ERROR_NOT_SUPPORTED for
// a flag other than CRYPTPROTECTMEMORY_SAME_PROCESS.
BOOL CryptProtectMemory(void* data, DWORD size, DWORD flags);
BOOL CryptUnprotectMemory(void* data, DWORD size, DWORD flags);
// The same, answering STATUS_INVALID_PARAMETER or STATUS_NOT_SUPPORTED.
NTSTATUS SystemFunction040(void* memory, ULONG length, ULONG optionFlags);
NTSTATUS SystemFunction041(void* memory, ULONG length, ULONG optionFlags);

namespace Win32 {

// Uses `path` as the user key file from now on ("" for the default beside the registry store),
// read afresh at the next call.
void setDataProtectionKeyFile(const std::string& path);
// The user key file in force.
std::string dataProtectionKeyFile();

}  // namespace Win32
