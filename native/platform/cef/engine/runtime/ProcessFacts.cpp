#include "cef/engine/runtime/ProcessFacts.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

int64_t residentBytes(long pid) {
    const std::string status = readProcFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("\nVmRSS:");
    if (at == std::string::npos) return -1;
    return static_cast<int64_t>(std::atoll(status.c_str() + at + 7)) * 1024;
}

}  // namespace cef_engine
