#pragma once
// The part of Windows Sockets the client uses: start-up and clean-up, the per-thread socket error
// and the host name. POSIX owns the global gethostname, so the Winsock one is Winsock::gethostname.
// Thread: any. The socket error is the thread's last error (GetLastError), as on Windows.

#include "win32/base/Types.h"

constexpr int32_t SOCKET_ERROR = -1;

constexpr int32_t WSAEFAULT = 10014;
constexpr int32_t WSAEINVAL = 10022;
constexpr int32_t WSAENETDOWN = 10050;
constexpr int32_t WSAVERNOTSUPPORTED = 10092;
constexpr int32_t WSANOTINITIALISED = 10093;

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    uint16_t iMaxSockets;
    uint16_t iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[257];
    char szSystemStatus[129];
};
using LPWSADATA = WSADATA*;

// 0 on success; version 2.2 is the highest offered. A requested version below 1.1 gives
// WSAVERNOTSUPPORTED, a null `data` WSAEFAULT (returned, as Windows does, not via the last error).
int32_t WSAStartup(WORD versionRequested, LPWSADATA data);
// 0, or SOCKET_ERROR with WSANOTINITIALISED when there was no matching start-up.
int32_t WSACleanup();
int32_t WSAGetLastError();
void WSASetLastError(int32_t error);

namespace Winsock {

// 0 with the host name in `name`, or SOCKET_ERROR: WSAEFAULT for a null or too small buffer,
// WSAENETDOWN when the host name cannot be read. Works without WSAStartup.
int32_t gethostname(char* name, int32_t nameLength);

}  // namespace Winsock
