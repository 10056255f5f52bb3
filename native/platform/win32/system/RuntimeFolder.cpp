#include "win32/system/RuntimeFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace Win32 {

namespace {

bool privateToUser(const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The runtime folder the session gives, when it is this user's alone.
std::string sessionRuntimeFolder() {
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (!folder || folder[0] != '/' || ::stat(folder, &info) != 0 || !privateToUser(info))
        return std::string();
    return withoutTrailingSlashes(folder);
}

// The user's cache folder: $XDG_CACHE_HOME when absolute (a relative value is to be ignored),
// else ~/.cache; empty without a home folder.
std::string cacheFolder() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
        return withoutTrailingSlashes(cache);
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.cache";
}

// The machine's name as a file name may hold it.
std::string hostPart() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    std::string part;
    for (const char* c = name; *c && part.size() < 64; ++c)
        part += (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '.') ? *c : '_';
    return part;
}

// Makes `path` and its missing parents, each new one owner-only.
bool makeFolders(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        return true;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash)))
        return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Makes `path` owner-only, or accepts it when this user already made it so. A name another
// account holds (a folder, a file or a link it made first) is refused.
bool claimPrivateFolder(const std::string& path, std::string& refusal) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        refusal = std::strerror(errno);
        return false;
    }
    struct stat info {};
    // Not followed: a link planted there must not lead the user elsewhere.
    if (::lstat(path.c_str(), &info) != 0) {
        refusal = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        refusal = "not a folder of this user";
        return false;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        refusal = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return withoutTrailingSlashes(home);
    char buffer[16384];
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return withoutTrailingSlashes(found->pw_dir);
    return std::string();
}

std::string fallbackRuntimeFolder() {
    const std::string cache = cacheFolder();
    return cache.empty() ? std::string() : cache + "/tarsek-music-runtime-" + hostPart();
}

std::string userRuntimeFolder(std::vector<RuntimeFolderRefusal>* refusals) {
    const std::string session = sessionRuntimeFolder();
    if (!session.empty())
        return session;

    const std::string cache = cacheFolder();
    const std::string candidate = fallbackRuntimeFolder();
    std::string refusal;
    struct stat info {};
    if (cache.empty()) {
        refusal = "no home folder";
    } else if (!makeFolders(cache) || ::stat(cache.c_str(), &info) != 0) {
        refusal = std::strerror(errno);
    } else if (!privateToUser(info)) {
        // Another account could make or replace the folder's entries there.
        refusal = "the cache folder " + cache + " is not this user's alone";
    } else if (claimPrivateFolder(candidate, refusal)) {
        return candidate;
    }
    if (refusals)
        refusals->push_back({candidate.empty() ? cache : candidate, refusal});
    return std::string();
}

}  // namespace Win32
