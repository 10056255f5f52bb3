/*
 * Maps a pipe name to a socket path by a fixed chain: strip the prefix, convert to UTF-8, flatten
 * separators, and hash only when the path would not fit. Equal names under the same folder give
 * equal paths, so both ends meet without exchanging one.
 */
#include "breakpad/CrashServerSocket.h"

#include <sys/un.h>

#include <cstdint>
#include <cstdio>

#include "text/Utf.h"
#include "win32/system/RuntimeFolder.h"

namespace breakpad {

namespace {

const std::wstring kPipePrefix = L"\\\\.\\pipe\\";

uint64_t fnv1a(const std::string& text) {
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

std::string crashServerSocketPath(const std::wstring& pipe_name) {
    std::wstring name = pipe_name;
    if (name.compare(0, kPipePrefix.size(), kPipePrefix) == 0)
        name.erase(0, kPipePrefix.size());
    if (name.empty())
        return std::string();
    const std::string folder = Win32::userRuntimeFolder();
    if (folder.empty())
        return std::string();
    std::string leaf = Text::utf32ToUtf8(name, Text::IllFormed::Replace).value_or(std::string());
    for (char& c : leaf)
        if (c == '\\' || c == '/')
            c = '-';
    std::string path = folder + "/pipe-" + leaf;
    // The terminating zero needs a place too, so a path exactly as long as sun_path is already too
    // long.
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        char hashed[32];
        std::snprintf(hashed, sizeof hashed, "/pipe-%016llx", static_cast<unsigned long long>(fnv1a(leaf)));
        path = folder + hashed;
    }
    // A long folder can overflow even with the 22-character hashed leaf.
    return path.size() < sizeof(sockaddr_un::sun_path) ? path : std::string();
}

}  // namespace breakpad
