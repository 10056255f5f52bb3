/*
 * Formats log lines, appends them to a file that several processes share and keeps the latest ones
 * in memory. All state sits in one object behind one mutex: the public functions take it, and the
 * helpers that are passed a LogState rely on it being held. A write first makes sure the open
 * descriptor is still the file under the path, then appends, and at the size bound archives under
 * a file lock. Archiving renames the file and prunes older archives by name, after which the path
 * is opened anew. Repeated causes are counted in a map until a later line or the closing reports
 * them.
 */
#include "cef/engine/runtime/EngineLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "cef/engine/runtime/EngineClock.h"
#include "text/Ascii.h"

namespace cef_engine {
namespace {

// What is known of one cause: when it last got a line, how many calls were only counted since, and
// the highest severity seen since its entry was made. The time is the engine clock's, not the wall
// clock's that stamps the lines.
struct Repeat {
    EngineClock::TimePoint saidAt;
    uint64_t unsaid = 0;
    cef_log_severity_t severity = LOGSEVERITY_INFO;
};

struct LogState {
    LogState() = default;
    LogState(const LogState&) = delete;
    LogState& operator=(const LogState&) = delete;

    std::mutex mutex;
    // -1 while no file is open; writeLine then falls back to standard error.
    int fd = -1;
    std::string path;
    std::string role = "browser";
    cef_log_severity_t min = LOGSEVERITY_INFO;
    LogBounds bounds;
    std::deque<std::string> recent;
    // Keyed by cause. Entries stay until closeFile clears them, so a cause text that varies per
    // call would add an entry each time.
    std::map<std::string, Repeat> repeats;
};

LogState& state() {
    static LogState* s = new LogState;  // outlives every thread that may still log at exit
    return *s;
}

const char* severityName(cef_log_severity_t s) {
    switch (s) {
    case LOGSEVERITY_VERBOSE: return "VERBOSE";
    case LOGSEVERITY_WARNING: return "WARNING";
    case LOGSEVERITY_ERROR: return "ERROR";
    case LOGSEVERITY_ERROR_REPORT: return "ERROR_REPORT";
    default: return "INFO";
    }
}

constexpr size_t kRecentLines = 2000;
// Archives one second can take: the plain name, then "_01" to "_99".
constexpr int kArchivesPerSecond = 100;

int openForAppending(const std::string& path) {
    // O_APPEND places each write at the current end, so processes sharing the file do not
    // overwrite each other's lines.
    return path.empty() ? -1 : open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

// Device and inode identify a file whatever its name, which is how a rename by another process is
// noticed.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The file's name split where archives put the time: "cef_log" and ".txt".
std::pair<std::string, std::string> stemAndExtension(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    // A dot in first place starts no extension: ".log" stays whole.
    if (dot == std::string::npos || dot == 0) return {fileName, ""};
    return {fileName.substr(0, dot), fileName.substr(dot)};
}

bool digits(const std::string& text, size_t at, size_t count) {
    if (at + count > text.size()) return false;
    for (size_t i = at; i < at + count; ++i)
        if (!Text::isAsciiDigit(text[i])) return false;
    return true;
}

// Whether `name` is an archive of `fileName`: stem, "-", yyMMdd-hhmmss, an optional "_NN", extension.
bool isArchiveOf(const std::string& name, const std::string& fileName) {
    const auto [stem, extension] = stemAndExtension(fileName);
    const std::string prefix = stem + "-";
    // 13 is the length of yyMMdd-hhmmss. Checking the total length first keeps the subtractions
    // below from wrapping: for "cef_log.txt" a name needs at least 8 + 13 + 4 = 25 characters, or
    // 28 with "_01".
    if (name.size() < prefix.size() + 13 + extension.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
        return false;
    const std::string time = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
    if (!digits(time, 0, 6) || time[6] != '-' || !digits(time, 7, 6)) return false;
    return time.size() == 13 || (time.size() == 16 && time[13] == '_' && digits(time, 14, 2));
}

// Deletes the archives of `path` beyond the bounds, the newest names kept; never `newest`.
void pruneArchives(const std::string& path, const std::string& newest, const LogBounds& bounds) {
    namespace fs = std::filesystem;
    const fs::path live(path);
    const std::string fileName = live.filename().string();
    std::error_code error;
    std::vector<std::pair<std::string, uintmax_t>> archives;  // name, size
    for (const fs::directory_entry& entry : fs::directory_iterator(live.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        std::error_code sizeError;
        const uintmax_t size = entry.file_size(sizeError);
        if (!sizeError && name != newest && isArchiveOf(name, fileName)) archives.emplace_back(name, size);
    }
    // The time in the name orders them, and "_NN" the archives of one second.
    std::sort(archives.begin(), archives.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::error_code newestError;
    uintmax_t kept = fs::file_size(live.parent_path() / newest, newestError);
    size_t keep = 0;
    // The added one stands for `newest`, which is not in the list: with maxArchives 10, at most 9
    // others stay. The loop ends at the first archive that does not fit, so older ones go too,
    // even if a smaller one would still fit.
    while (keep < archives.size() && static_cast<int>(keep) + 1 < bounds.maxArchives &&
           static_cast<int64_t>(kept + archives[keep].second) <= bounds.maxArchiveBytes)
        kept += archives[keep++].second;
    for (size_t i = keep; i < archives.size(); ++i) fs::remove(live.parent_path() / archives[i].first, error);
}

// Moves the file under `path` to a free archive name and prunes. The caller holds the file's lock,
// which every process takes to archive it, so that no other archives it meanwhile.
void archive(const std::string& path, const LogBounds& bounds) {
    timeval tv;
    gettimeofday(&tv, nullptr);
    // UTC keeps the names in order across time zone and daylight saving changes.
    tm t;
    gmtime_r(&tv.tv_sec, &t);
    char stamp[32];
    snprintf(stamp, sizeof stamp, "-%02d%02d%02d-%02d%02d%02d", t.tm_year % 100, t.tm_mon + 1, t.tm_mday, t.tm_hour,
             t.tm_min, t.tm_sec);
    const std::filesystem::path live(path);
    const auto [stem, extension] = stemAndExtension(live.filename().string());
    for (int attempt = 0; attempt < kArchivesPerSecond; ++attempt) {
        char suffix[8] = "";
        if (attempt) snprintf(suffix, sizeof suffix, "_%02d", attempt);
        const std::string name = stem + stamp + suffix + extension;
        const std::string target = (live.parent_path() / name).string();
        struct stat existing;
        // rename would silently replace an existing file, so taken names are skipped. If all 100
        // are taken, the file keeps its name.
        if (stat(target.c_str(), &existing) == 0) continue;
        if (rename(path.c_str(), target.c_str()) == 0) pruneArchives(path, name, bounds);
        return;
    }
}

// Archives the file `fd` has open when it is still the file under `path` and `full` says so of its
// size; another process may have archived it since.
void archiveUnderLock(int fd, const std::string& path, const LogBounds& bounds, bool (*full)(off_t, int64_t)) {
    // Waits for any other holder. The lock belongs to the open file, not its name, so a process
    // may get it on a file that was renamed meanwhile; the comparison below then keeps it from
    // archiving the new file at the path.
    if (flock(fd, LOCK_EX) != 0) return;
    struct stat byFd, byPath;
    if (fstat(fd, &byFd) == 0 && stat(path.c_str(), &byPath) == 0 && sameFile(byFd, byPath) &&
        full(byFd.st_size, bounds.maxFileBytes))
        archive(path, bounds);
    flock(fd, LOCK_UN);
}

// Writes `line` to the file under the path, following it when another process archived it.
void writeToFile(LogState& s, const std::string& line) {
    struct stat byFd, byPath;
    // A path that no longer exists also counts as moved, and opening creates it again. If that
    // fails, the old descriptor is kept and the line still goes there.
    if (stat(s.path.c_str(), &byPath) != 0 || fstat(s.fd, &byFd) != 0 || !sameFile(byFd, byPath)) {
        const int fd = openForAppending(s.path);
        if (fd >= 0) {
            close(s.fd);
            s.fd = fd;
        }
    }
    // Text and newline go out in one write, so another process's line does not land between them.
    const std::string bytes = line + "\n";
    if (write(s.fd, bytes.data(), bytes.size()) < 0) return;
    if (fstat(s.fd, &byFd) != 0 || byFd.st_size < s.bounds.maxFileBytes) return;
    archiveUnderLock(s.fd, s.path, s.bounds, [](off_t size, int64_t max) { return size >= max; });
    // The descriptor follows the renamed file, so the path must be opened again for the next line
    // to start a new one.
    const int fd = openForAppending(s.path);
    if (fd >= 0) {
        close(s.fd);
        s.fd = fd;
    }
}

void writeLine(LogState& s, cef_log_severity_t severity, const std::string& text) {
    // A line dropped here reaches neither the file, standard error nor the recent lines.
    if (s.min == LOGSEVERITY_DISABLE || severity < s.min) return;
    timeval tv;
    gettimeofday(&tv, nullptr);
    tm t;
    gmtime_r(&tv.tv_sec, &t);
    char stamp[64];
    snprintf(stamp, sizeof stamp, "%02d%02d/%02d%02d%02d.%03d", t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
             t.tm_sec, static_cast<int>(tv.tv_usec / 1000));
    // Gives "[4711:MMdd/hhmmss.mmm:WARNING:browser] text", the time in UTC.
    std::string line = "[" + std::to_string(getpid()) + ":" + stamp + ":" + severityName(severity) + ":" +
                       s.role + "] " + text;
    if (s.fd >= 0)
        writeToFile(s, line);
    else if (severity >= LOGSEVERITY_WARNING)
        fprintf(stderr, "%s\n", line.c_str());
    s.recent.push_back(std::move(line));
    if (s.recent.size() > kRecentLines) s.recent.pop_front();
}

std::string unsaidText(const std::string& cause, uint64_t count) {
    return std::to_string(count) + " more of \"" + cause + "\" since its last line";
}

// Writes the outstanding counts while the file is still open. Clearing the map means the next call
// for any cause is said at once.
void closeFile(LogState& s) {
    for (auto& r : s.repeats)
        if (r.second.unsaid) writeLine(s, r.second.severity, unsaidText(r.first, r.second.unsaid));
    s.repeats.clear();
    if (s.fd >= 0) close(s.fd);
    s.fd = -1;
}

}  // namespace

void logOpen(const std::string& path, cef_log_severity_t minSeverity, const std::string& role, bool archiveLast) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Must come before the fields change, so that outstanding counts go to the old file under the
    // old role and severity.
    closeFile(s);
    s.path = path;
    s.role = role;
    s.min = minSeverity == LOGSEVERITY_DEFAULT ? LOGSEVERITY_INFO : minSeverity;
    s.fd = openForAppending(path);
    if (s.fd < 0 || !archiveLast) return;
    // Any content is enough here, whatever the size bound; an empty file is left in place.
    archiveUnderLock(s.fd, path, s.bounds, [](off_t size, int64_t) { return size > 0; });
    close(s.fd);
    s.fd = openForAppending(path);
}

void logClose() {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    closeFile(s);
}

void log(cef_log_severity_t severity, const std::string& text) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    writeLine(s, severity, text);
}

void logRepeated(cef_log_severity_t severity, const std::string& cause, const std::string& text) {
    // Read before the log's mutex is taken, so the clock's lock is never acquired inside it.
    const EngineClock::TimePoint now = engineClock()->now();
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto found = s.repeats.find(cause);
    if (found == s.repeats.end()) {
        s.repeats[cause] = Repeat{now, 0, severity};
        writeLine(s, severity, text);
        return;
    }
    Repeat& repeat = found->second;
    repeat.severity = std::max(repeat.severity, severity);
    // saidAt moves only when a line is said, so a steady stream cannot postpone the next one. With
    // calls at 0, 4, 9 and 10 minutes, the first is said, two are counted, and the last is said
    // with "2 more of".
    if (now - repeat.saidAt < kRepeatWindow) {
        ++repeat.unsaid;
        return;
    }
    writeLine(s, severity, repeat.unsaid ? text + " (" + unsaidText(cause, repeat.unsaid) + ")" : text);
    repeat.unsaid = 0;
    repeat.saidAt = now;
}

std::vector<std::string> logRecentLines() {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return std::vector<std::string>(s.recent.begin(), s.recent.end());
}

std::string logPath() {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.path;
}

cef_log_severity_t logSeverity() {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.min;
}

void setLogBounds(const LogBounds& bounds) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.bounds = bounds;
}

}  // namespace cef_engine
