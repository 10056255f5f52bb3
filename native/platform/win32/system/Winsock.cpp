/*
 * Answers the socket start-up, clean-up, error and host name calls without opening a socket.
 * WSAStartup and WSACleanup share one process-wide count of start-ups, which gethostname does not
 * consult.
 */
#include "win32/system/Winsock.h"

#include <atomic>
#include <cstring>

#include "win32/base/LastError.h"
#include "win32/system/FactSources.h"

namespace {

std::atomic<int32_t> startups{0};

void copyText(char* out, size_t size, const char* text) {
    std::strncpy(out, text, size - 1);
    out[size - 1] = '\0';
}

}  // namespace

int32_t WSAStartup(WORD versionRequested, LPWSADATA data) {
    if (!data) return WSAEFAULT;
    const BYTE major = LOBYTE(versionRequested);
    const BYTE minor = HIBYTE(versionRequested);
    // The major version is the low byte, so 0x0101 is 1.1, the lowest accepted.
    if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
    std::memset(data, 0, sizeof *data);
    // Requests of 2.2 or above are answered with 2.2; lower ones get their own version back.
    data->wVersion = (major > 2 || (major == 2 && minor >= 2)) ? MAKEWORD(2, 2) : versionRequested;
    data->wHighVersion = MAKEWORD(2, 2);
    copyText(data->szDescription, sizeof data->szDescription, "Tarsek sockets over Linux");
    copyText(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
    ++startups;
    return 0;
}

int32_t WSACleanup() {
    int32_t current = startups.load();
    // A failed exchange reloads `current`, so racing clean-ups cannot take the count below zero.
    while (current > 0 && !startups.compare_exchange_weak(current, current - 1)) {
    }
    if (current <= 0) {
        WSASetLastError(WSANOTINITIALISED);
        return SOCKET_ERROR;
    }
    return 0;
}

int32_t WSAGetLastError() { return static_cast<int32_t>(GetLastError()); }

void WSASetLastError(int32_t error) { SetLastError(static_cast<DWORD>(error)); }

namespace Winsock {

int32_t gethostname(char* name, int32_t nameLength) {
    if (!name || nameLength <= 0) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    const auto host = Win32::ask(Win32::factSources().hostName);
    if (!host) {
        WSASetLastError(WSAENETDOWN);
        return SOCKET_ERROR;
    }
    // The terminator counts: a four-letter name needs five bytes, and a shorter buffer is left
    // untouched.
    if (host->size() + 1 > static_cast<size_t>(nameLength)) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    std::memcpy(name, host->c_str(), host->size() + 1);
    return 0;
}

}  // namespace Winsock
