#include "win32/base/DamagedFile.h"

#include <stdio.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <vector>

namespace Win32::DamagedFile {

namespace {

// Earlier versions kept every damaged copy under the first free name of "<file>.bad",
// "<file>.bad-1", ... "<file>.bad-99".
constexpr int kNumberedCopies = 100;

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

std::string copyName(const std::string& file) { return file + ".bad"; }

SetAside setAside(const std::string& file, const struct stat& damaged, std::string* keptAs) {
    struct stat now {};
    if (::stat(file.c_str(), &now) != 0 || now.st_dev != damaged.st_dev || now.st_ino != damaged.st_ino ||
        now.st_size != damaged.st_size || now.st_mtim.tv_sec != damaged.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != damaged.st_mtim.tv_nsec) {
        return SetAside::Replaced;
    }
    std::error_code ignored;
    for (int copy = 1; copy < kNumberedCopies; ++copy)
        std::filesystem::remove_all(file + ".bad-" + std::to_string(copy), ignored);
    const std::string target = copyName(file);
    // A file takes the copy's place at once; a folder, or a file where a folder was kept, only once
    // what was kept there is gone.
    if (::rename(file.c_str(), target.c_str()) != 0) {
        if (errno != EEXIST && errno != ENOTEMPTY && errno != EISDIR && errno != ENOTDIR) return SetAside::Failed;
        std::error_code error;
        std::filesystem::remove_all(target, error);
        if (error || ::rename(file.c_str(), target.c_str()) != 0) return SetAside::Failed;
    }
    if (keptAs) *keptAs = target;
    return SetAside::Moved;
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
