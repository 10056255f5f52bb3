// The engine's own log ("cef_log.txt" in the client's set-up): free-format lines with the process
// role, the severity and the text. Both processes append to the same file. Lines below the
// configured severity are dropped; the last lines are also kept in memory for tests.
// Thread: any.
#pragma once

#include <string>
#include <vector>

#include "cef/cef_types.h"

namespace cef_engine {

void logOpen(const std::string& path, cef_log_severity_t minSeverity, const std::string& role);
void logClose();
void log(cef_log_severity_t severity, const std::string& text);
std::vector<std::string> logRecentLines();
std::string logPath();
cef_log_severity_t logSeverity();

}  // namespace cef_engine
