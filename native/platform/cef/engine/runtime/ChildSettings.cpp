#include "cef/engine/runtime/ChildSettings.h"

#include <cstdlib>

namespace cef_engine {
namespace {

const char kLocale[] = "lang";
const char kUserAgent[] = "user-agent";
const char kLogFile[] = "log-file";
const char kLogSeverity[] = "log-severity";
const char kStackSize[] = "uncaught-exception-stack-size";

}  // namespace

std::vector<std::pair<std::string, std::string>> childSettingSwitches(const CefSettings& settings,
                                                                      const std::string& logFile,
                                                                      cef_log_severity_t logSeverity) {
    std::vector<std::pair<std::string, std::string>> s;
    if (!settings.locale.empty()) s.emplace_back(kLocale, settings.locale.ToString());
    if (!settings.user_agent.empty()) s.emplace_back(kUserAgent, settings.user_agent.ToString());
    if (!logFile.empty()) s.emplace_back(kLogFile, logFile);
    s.emplace_back(kLogSeverity, std::to_string(static_cast<int>(logSeverity)));
    s.emplace_back(kStackSize, std::to_string(settings.uncaught_exception_stack_size));
    return s;
}

CefSettings childSettingsFrom(CefRefPtr<CefCommandLine> commandLine) {
    CefSettings settings;
    settings.locale = commandLine->GetSwitchValue(kLocale);
    settings.user_agent = commandLine->GetSwitchValue(kUserAgent);
    settings.log_file = commandLine->GetSwitchValue(kLogFile);
    const int severity = std::atoi(commandLine->GetSwitchValue(kLogSeverity).ToString().c_str());
    settings.log_severity = severity ? static_cast<cef_log_severity_t>(severity) : LOGSEVERITY_INFO;
    settings.uncaught_exception_stack_size = std::atoi(commandLine->GetSwitchValue(kStackSize).ToString().c_str());
    return settings;
}

}  // namespace cef_engine
