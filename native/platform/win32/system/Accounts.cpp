/*
 * Derives a security identifier for this machine from its machine id and turns binary identifiers
 * into text. The look-up compares the system and account names with the computer name, builds the
 * identifier and copies it out once both caller buffers are large enough. The text conversion
 * reads the same byte layout that the look-up writes, but accepts other authorities and counts
 * too.
 */
#include "win32/system/Accounts.h"

#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

#include "win32/base/LastError.h"
#include "win32/base/Memory.h"
#include "win32/base/WideText.h"
#include "win32/system/FactSources.h"
#include "win32/system/LinuxFacts.h"
#include "win32/system/SystemFacts.h"

namespace {

constexpr size_t sidHeaderSize = 8;

// The machine's identifier: the NT authority (5), the non-unique prefix 21, and three values
// spread from the machine id, so the id itself cannot be read back from the identifier.
std::vector<BYTE> machineSid(const std::array<uint8_t, 16>& machineId) {
    // The 16 bytes are read as two big-endian halves, so bytes 01 02 at the start become the top
    // of high. Both halves feed the first mix, whose two 32-bit parts become two of the values.
    // Any change to this arithmetic gives every machine a different identifier.
    uint64_t high = 0;
    uint64_t low = 0;
    for (size_t i = 0; i < 8; ++i) {
        high = high << 8 | machineId[i];
        low = low << 8 | machineId[8 + i];
    }
    const uint64_t first = Win32::LinuxFacts::mixBits(high ^ Win32::LinuxFacts::mixBits(low));
    const uint64_t second = Win32::LinuxFacts::mixBits(first ^ low);
    const DWORD subAuthorities[] = {21, static_cast<DWORD>(first), static_cast<DWORD>(first >> 32), static_cast<DWORD>(second)};

    std::vector<BYTE> sid(sidHeaderSize + sizeof subAuthorities);
    sid[0] = SID_REVISION;
    sid[1] = static_cast<BYTE>(std::size(subAuthorities));
    // The authority is six big-endian bytes at offsets 2 to 7, so a value of 5 sits in the last
    // one. The vector starts zeroed, which covers the other five.
    sid[7] = 5;
    std::memcpy(sid.data() + sidHeaderSize, subAuthorities, sizeof subAuthorities);
    return sid;
}

// Accepts the name with or without leading backslashes: "\\PC" and "PC" both match computer PC, in
// any letter case.
bool isLocalSystem(LPCWSTR systemName, const std::wstring& computerName) {
    std::wstring_view name = Win32::viewOf(systemName);
    if (name.substr(0, 2) == L"\\\\") name.remove_prefix(2);
    return name.empty() || Win32::equalsIgnoringCase(name, computerName);
}

}  // namespace

BOOL LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid, LPDWORD cbSid, LPWSTR domainName,
                        LPDWORD cchDomainName, PSID_NAME_USE use) {
    if (!accountName || !cbSid || !cchDomainName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto computerName = Win32::netbiosComputerName();
    // When the computer name cannot be read, this check is skipped and the call ends in
    // ERROR_NONE_MAPPED below, whatever system was asked for.
    if (computerName && !isLocalSystem(systemName, *computerName)) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return FALSE;
    }
    const auto machineId = Win32::machineIdBytes();
    if (!computerName || !machineId || !Win32::equalsIgnoringCase(Win32::viewOf(accountName), *computerName)) {
        SetLastError(ERROR_NONE_MAPPED);
        return FALSE;
    }
    const std::vector<BYTE> identifier = machineSid(*machineId);
    const auto sidSize = static_cast<DWORD>(identifier.size());
    const auto domainSize = static_cast<DWORD>(computerName->size() + 1);
    // Neither buffer is written unless both are sufficient. The identifier takes 8 + 4 * 4 = 24
    // bytes; for a computer named DESK a probe reports 24 and 5, and success then sets the domain
    // length to 4.
    if (!sid || *cbSid < sidSize || !domainName || *cchDomainName < domainSize) {
        *cbSid = sidSize;
        *cchDomainName = domainSize;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(sid, identifier.data(), identifier.size());
    // The capacity is read from *cchDomainName here, so the copy must come before that variable is
    // overwritten with the length.
    Win32::copyTerminated(*computerName, domainName, *cchDomainName);
    *cchDomainName = domainSize - 1;
    if (use) *use = SidTypeDomain;
    return TRUE;
}

BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* stringSid) {
    if (!sid || !stringSid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* bytes = static_cast<const BYTE*>(sid);
    const BYTE count = bytes[1];
    // The count bounds the loop below. The pointer carries no length, so the caller must supply 8
    // + 4 * count readable bytes.
    if (bytes[0] != SID_REVISION || count > SID_MAX_SUB_AUTHORITIES) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    uint64_t authority = 0;
    for (size_t i = 2; i < sidHeaderSize; ++i) authority = authority << 8 | bytes[i];
    // Authorities beyond 32 bits are written in hexadecimal, as the system's text form does.
    std::wstring text = L"S-1-";
    if (authority >> 32) {
        wchar_t hex[24];
        std::swprintf(hex, std::size(hex), L"0x%012llX", static_cast<unsigned long long>(authority));
        text += hex;
    } else {
        text += std::to_wstring(authority);
    }
    for (BYTE i = 0; i < count; ++i) {
        DWORD value;
        // Copied bytewise because the caller's buffer need not be aligned for a DWORD. The values
        // are in the machine's own byte order, unlike the authority.
        std::memcpy(&value, bytes + sidHeaderSize + i * sizeof(DWORD), sizeof value);
        text += L'-';
        text += std::to_wstring(value);
    }
    auto* out = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(WCHAR)));
    if (!out) return FALSE;
    Win32::copyTerminated(text, out, text.size() + 1);
    *stringSid = out;
    return TRUE;
}
