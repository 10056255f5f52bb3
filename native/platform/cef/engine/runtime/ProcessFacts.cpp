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

namespace {

// The name (the kernel's) and the parent of process `pid`; false once it cannot be read.
bool nameAndParent(long pid, std::string* name, long* parent) {
    const std::string text = readProcFile("/proc/" + std::to_string(pid) + "/stat");
    // "<pid> (<name>) <state> <parent> ...": the name may hold anything, the fields after it not.
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= text.size()) return false;
    *name = text.substr(open + 1, close - open - 1);
    *parent = std::atol(text.c_str() + close + 4);
    return true;
}

// The children the kernel lists for each thread of `parent` (each child under the thread that
// started it); false where the kernel keeps no such list.
bool listedChildren(long parent, std::vector<long>* children) {
    const std::string tasks = "/proc/" + std::to_string(parent) + "/task";
    if (access((tasks + "/" + std::to_string(parent) + "/children").c_str(), R_OK) != 0) return false;
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return false;
    while (dirent* e = readdir(dir)) {
        if (std::atol(e->d_name) <= 0) continue;
        const std::string list = readProcFile(tasks + "/" + e->d_name + "/children");
        const char* at = list.c_str();
        for (char* end = nullptr;; at = end) {
            const long pid = std::strtol(at, &end, 10);
            if (end == at) break;
            children->push_back(pid);
        }
    }
    closedir(dir);
    return true;
}

}  // namespace

std::vector<long> childProcesses(long parent, const std::string& name) {
    // The kernel's own lists are read first: a process holds a few threads, the machine thousands of
    // processes, each of whose files the full scan reads.
    std::vector<long> candidates;
    if (!listedChildren(parent, &candidates)) {
        DIR* proc = opendir("/proc");
        if (!proc) return candidates;
        while (dirent* e = readdir(proc))
            if (const long pid = std::atol(e->d_name); pid > 0) candidates.push_back(pid);
        closedir(proc);
    }
    std::vector<long> children;
    for (long pid : candidates) {
        std::string own;
        long parentOf = 0;
        if (nameAndParent(pid, &own, &parentOf) && parentOf == parent && own.rfind(name.substr(0, 15), 0) == 0)
            children.push_back(pid);
    }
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
