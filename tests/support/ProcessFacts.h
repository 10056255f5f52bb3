// What the kernel tells of running processes, for the tests that watch the processes a program
// starts (WebKit's web and network processes): which children a process has, and how much memory
// one holds. Thread: any.
#pragma once

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Vorlyn::Fixture {

// The processes whose parent is `parent` and whose name (the kernel's, its first 15 characters)
// begins with `name`.
inline std::vector<long> childProcesses(long parent, const std::string& name) {
    std::vector<long> children;
    DIR* proc = opendir("/proc");
    if (!proc) return children;
    while (dirent* e = readdir(proc)) {
        const long pid = std::atol(e->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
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
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
    // An ended process its parent has not reaped yet holds no memory and tells none.
    return -1;
}

}  // namespace Vorlyn::Fixture
