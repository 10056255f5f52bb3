#pragma once
// Account look-up and security identifiers. The one account this layer knows is the machine's
// own (its NetBIOS computer name), whose identifier S-1-5-21-a-b-c is derived from the machine id,
// so it is stable for a machine and differs between machines.
// Thread: any.

#include "win32/base/Types.h"

using PSID = void*;

enum SID_NAME_USE : int32_t {
    SidTypeUser = 1,
    SidTypeGroup,
    SidTypeDomain,
    SidTypeAlias,
    SidTypeWellKnownGroup,
    SidTypeDeletedAccount,
    SidTypeInvalid,
    SidTypeUnknown,
    SidTypeComputer,
};
using PSID_NAME_USE = SID_NAME_USE*;

// Binary layout of an identifier: revision (1), sub-authority count, the 6-byte authority
// (big-endian), then the count's 32-bit sub-authorities.
constexpr BYTE SID_REVISION = 1;
constexpr BYTE SID_MAX_SUB_AUTHORITIES = 15;

// `systemName` null or empty (or this computer's name) is the local machine; any other gives
// RPC_S_SERVER_UNAVAILABLE. With *cbSid or *cchDomain too small (a size probe passes 0): FALSE,
// ERROR_INSUFFICIENT_BUFFER and both sizes set to what is needed (the domain's with its
// terminator). On success *cchDomain is the domain's length without the terminator.
// An unknown account: FALSE, ERROR_NONE_MAPPED.
BOOL LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid, LPDWORD cbSid, LPWSTR domainName,
                        LPDWORD cchDomainName, PSID_NAME_USE use);
// "S-1-5-21-..." in memory from LocalAlloc (free with LocalFree). A malformed identifier:
// FALSE, ERROR_INVALID_SID.
BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* stringSid);
