#include "win32/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Win32 {

namespace {

// Tried one after another under the temporary folder when a name is taken by another account.
constexpr int kFallbackNames = 8;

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

// Makes `path` owner-only, or accepts it when this user already made it so. A name another
// account holds (a folder, a file or a link it made first) is refused.
bool claimPrivateFolder(const std::string& path, std::string& refusal) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        refusal = std::strerror(errno);
        return false;
    }
    struct stat info {};
    // Not followed: a link planted under the shared folder must not lead the user elsewhere.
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

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return withoutTrailingSlashes(folder && folder[0] == '/' ? folder : "/tmp");
}

std::string userRuntimeFolder(std::vector<RuntimeFolderRefusal>* refusals) {
    const std::string session = sessionRuntimeFolder();
    if (!session.empty())
        return session;

    char uid[16];
    std::snprintf(uid, sizeof uid, "%x", static_cast<unsigned>(::getuid()));
    const std::string stem = temporaryFolder() + "/tarsek-music-" + uid;
    for (int attempt = 0; attempt < kFallbackNames; ++attempt) {
        const std::string candidate = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
        std::string refusal;
        if (claimPrivateFolder(candidate, refusal))
            return candidate;
        if (refusals)
            refusals->push_back({candidate, refusal});
    }
    return std::string();
}

}  // namespace Win32
