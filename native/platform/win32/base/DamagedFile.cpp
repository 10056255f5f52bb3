#include "win32/base/DamagedFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

namespace Win32::DamagedFile {

namespace {

std::atomic<Reporter> g_reporter{nullptr};

std::mutex& noticesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<Notice>& notices() {
    static std::vector<Notice> kept;
    return kept;
}

}  // namespace

std::string copyName(const std::string& file, int copy) {
    return file + (copy == 0 ? ".bad" : ".bad-" + std::to_string(copy));
}

SetAside setAside(const std::string& file, const struct stat& damaged, std::string* keptAs) {
    struct stat now {};
    if (::stat(file.c_str(), &now) != 0 || now.st_dev != damaged.st_dev || now.st_ino != damaged.st_ino ||
        now.st_size != damaged.st_size || now.st_mtim.tv_sec != damaged.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != damaged.st_mtim.tv_nsec) {
        return SetAside::Replaced;
    }
    for (int copy = 0; copy < maximumCopies; ++copy) {
        const std::string target = copyName(file, copy);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST) continue;
            if (errno != EINVAL && errno != ENOSYS) return SetAside::Failed;
            // A file system without the no-replace rename: a new link fails just as surely on a taken name.
            if (::link(file.c_str(), target.c_str()) != 0) {
                if (errno == EEXIST) continue;
                return SetAside::Failed;
            }
            if (::unlink(file.c_str()) != 0) return SetAside::Failed;
        }
        if (keptAs) *keptAs = target;
        return SetAside::Moved;
    }
    return SetAside::Failed;
}

void setReporter(Reporter reporter) { g_reporter.store(reporter); }

void note(const Notice& notice) {
    std::lock_guard<std::mutex> lock(noticesMutex());
    notices().push_back(notice);
}

void deliver() {
    std::vector<Notice> due;
    {
        std::lock_guard<std::mutex> lock(noticesMutex());
        if (notices().empty()) return;
        due.swap(notices());
    }
    const Reporter reporter = g_reporter.load();
    if (!reporter) return;
    for (const Notice& notice : due) reporter(notice);
}

}  // namespace Win32::DamagedFile
