// What the kernel tells of running processes, for the tests that watch the processes a program
// starts (WebKit's web and network processes): which children a process has, and how much memory
// one holds. Thread: any.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace Vorlyn::Fixture {

// The rest of the open file `fd`; what was read before an error. A process's files under /proc
// fail their reads (ESRCH) once it has been reaped, which may be at any moment: an input stream's
// buffer throws for that, through whatever reads it, and ended the program that asked.
inline std::string readToEnd(int fd) {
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

// The file at `path` whole, or what could be read of it; empty when it cannot be opened.
inline std::string readProcFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    std::string text = readToEnd(fd);
    ::close(fd);
    return text;
}

// The processes whose parent is `parent` and whose name (the kernel's, its first 15 characters)
// begins with `name`.
inline std::vector<long> childProcesses(long parent, const std::string& name) {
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

// The resident memory of process `pid` in MiB, or -1 once it has ended (or cannot be read).
inline long residentMiB(long pid) {
    const std::string status = readProcFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("\nVmRSS:");
    if (at != std::string::npos) return std::atol(status.c_str() + at + 7) / 1024;
    // An ended process its parent has not reaped yet holds no memory and tells none.
    return -1;
}

}  // namespace Vorlyn::Fixture
