#include "cef/engine/runtime/ProcessFacts.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace cef_engine {

std::string readToEnd(int fd) {
    std::string text;
    char block[4096];
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(block, size_t(n));
    }
    return text;
}

std::string readProcFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    std::string text = readToEnd(fd);
    ::close(fd);
    return text;
}

std::vector<long> childProcesses(long parent, const std::string& name) {
    std::vector<long> children;
    DIR* proc = opendir("/proc");
    if (!proc) return children;
    while (dirent* e = readdir(proc)) {
        const long pid = std::atol(e->d_name);
        if (pid <= 0) continue;
        const std::string text = readProcFile("/proc/" + std::string(e->d_name) + "/stat");
        // "<pid> (<name>) <state> <parent> ...": the name may hold anything, the fields after it not.
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= text.size()) continue;
        const std::string own = text.substr(open + 1, close - open - 1);
        if (std::atol(text.c_str() + close + 4) == parent && own.rfind(name.substr(0, 15), 0) == 0)
            children.push_back(pid);
    }
    closedir(proc);
    return children;
}

namespace {

// The kB of field `name` (with its colon) of a status file, -1 when it has none.
int64_t statusKb(const std::string& status, const char* name) {
    const size_t at = status.find(std::string("\n") + name);
    if (at == std::string::npos) return -1;
    return static_cast<int64_t>(std::atoll(status.c_str() + at + 1 + std::strlen(name)));
}

}  // namespace

int64_t residentBytes(long pid) {
    const int64_t kb = statusKb(readProcFile("/proc/" + std::to_string(pid) + "/status"), "VmRSS:");
    return kb < 0 ? -1 : kb * 1024;
}

int64_t anonymousBytes(long pid) {
    const std::string status = readProcFile("/proc/" + std::to_string(pid) + "/status");
    const int64_t anonymous = statusKb(status, "RssAnon:");
    if (anonymous < 0) return -1;
    return (anonymous + std::max<int64_t>(statusKb(status, "VmSwap:"), 0)) * 1024;
}

}  // namespace cef_engine
