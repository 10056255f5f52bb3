// The settings a renderer takes from the browser's CefSettings, carried as switches of its command
// line: the one list of those switches, written by the browser when it starts a renderer and read
// back by the renderer. Carried: locale ("lang"), user agent, log file and severity, and the stack
// size of uncaught exceptions; a renderer reads every other field as its default.
// Thread: any; no state.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cef/cef_command_line.h"
#include "cef/cef_types.h"

namespace cef_engine {

// The switches (name, value) for `settings`, with the log file and severity the browser's log
// actually uses (its file may have been refused, its severity defaulted).
std::vector<std::pair<std::string, std::string>> childSettingSwitches(const CefSettings& settings,
                                                                      const std::string& logFile,
                                                                      cef_log_severity_t logSeverity);
// The settings the switches of `commandLine` carry; a missing or unreadable severity reads as
// LOGSEVERITY_INFO, a missing stack size as 0.
CefSettings childSettingsFrom(CefRefPtr<CefCommandLine> commandLine);

}  // namespace cef_engine
