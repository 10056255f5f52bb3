#include "cef/engine/runtime/EngineLog.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>

namespace cef_engine {
namespace {

struct LogState {
    LogState() = default;
    LogState(const LogState&) = delete;
    LogState& operator=(const LogState&) = delete;

    std::mutex mutex;
    FILE* file = nullptr;
    std::string path;
    std::string role = "browser";
    cef_log_severity_t min = LOGSEVERITY_INFO;
    std::deque<std::string> recent;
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

}  // namespace

void logOpen(const std::string& path, cef_log_severity_t minSeverity, const std::string& role) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.file) fclose(s.file);
    s.file = path.empty() ? nullptr : fopen(path.c_str(), "ae");
    s.path = path;
    s.role = role;
    s.min = minSeverity == LOGSEVERITY_DEFAULT ? LOGSEVERITY_INFO : minSeverity;
}

void logClose() {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.file) fclose(s.file);
    s.file = nullptr;
}

void log(cef_log_severity_t severity, const std::string& text) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.min == LOGSEVERITY_DISABLE || severity < s.min) return;
    timeval tv;
    gettimeofday(&tv, nullptr);
    tm t;
    gmtime_r(&tv.tv_sec, &t);
    char stamp[64];
    snprintf(stamp, sizeof stamp, "%02d%02d/%02d%02d%02d.%03d", t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
             t.tm_sec, static_cast<int>(tv.tv_usec / 1000));
    std::string line = "[" + std::to_string(getpid()) + ":" + stamp + ":" + severityName(severity) + ":" +
                       s.role + "] " + text;
    if (s.file) {
        fprintf(s.file, "%s\n", line.c_str());
        fflush(s.file);
    } else if (severity >= LOGSEVERITY_WARNING) {
        fprintf(stderr, "%s\n", line.c_str());
    }
    s.recent.push_back(std::move(line));
    if (s.recent.size() > kRecentLines) s.recent.pop_front();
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

}  // namespace cef_engine
