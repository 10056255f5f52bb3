// The engine's own log ("cef_log.txt" in the client's set-up): free-format lines with the process
// role, the severity and the text. Lines below the configured severity are dropped; the last lines
// are also kept in memory for tests.
// Every process of the engine appends to the one file: the browser and each web process. It is
// bounded as the client's own logs are: the browser's start archives what the last run left, and
// a line that takes the file to kMaxFileBytes archives it; an archive is named after the file and
// the UTC time ("cef_log-<yyMMdd-hhmmss>.txt", "_01" to "_99" after the time when that second's
// name is taken), and each one made deletes the oldest beyond kMaxArchives or kMaxArchiveBytes
// (never the one just made). No two processes archive the file under each other: the one that
// archives holds the file's lock and finds it still under its name and still full, and a process
// whose file was archived appends to the file then under the name. A cause that repeats (a load
// per picture of a page) is said by logRepeated: its first line, then at most one line per
// kRepeatWindow, with the count of those it stood for, and the count left at logClose.
// Thread: any. Failures of the file system are not reported: lines go on to the file still open,
// or with none, those of WARNING and above to standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "cef/cef_types.h"

namespace cef_engine {

constexpr int64_t kMaxFileBytes = 10 * 1024 * 1024;
constexpr int kMaxArchives = 10;
constexpr int64_t kMaxArchiveBytes = 50 * 1024 * 1024;
constexpr std::chrono::minutes kRepeatWindow{10};

// `archiveLast`: the file `path` holds is archived first (the browser's start, which comes before
// any web process of its run writes).
void logOpen(const std::string& path, cef_log_severity_t minSeverity, const std::string& role, bool archiveLast);
// Says what logRepeated still counts, then closes the file.
void logClose();
void log(cef_log_severity_t severity, const std::string& text);
// Says `text` when `cause` was not said within kRepeatWindow, else counts it.
void logRepeated(cef_log_severity_t severity, const std::string& cause, const std::string& text);
std::vector<std::string> logRecentLines();
std::string logPath();
cef_log_severity_t logSeverity();

// Tests set lower bounds than the constants above; they hold from the next line on.
struct LogBounds {
    int64_t maxFileBytes = kMaxFileBytes;
    int maxArchives = kMaxArchives;
    int64_t maxArchiveBytes = kMaxArchiveBytes;
};
void setLogBounds(const LogBounds& bounds);

}  // namespace cef_engine
