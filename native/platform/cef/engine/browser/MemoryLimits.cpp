#include "cef/engine/browser/MemoryLimits.h"

#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "cef/engine/runtime/CommandLine.h"
#include "cef/engine/runtime/EngineLog.h"

namespace cef_engine {
namespace {

// Below the limit WebKit gives back what it can spare: its caches from a third of it, and everything
// it can, a full garbage collection included, from half of it: WebKit's own fractions, for its own
// pace of measuring.
constexpr double kConservativeFraction = 1.0 / 3;
constexpr double kStrictFraction = 0.5;

uint64_t physicalMiB() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return (static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)) >> 20;
}

// `limit` lowered by the switch `name`, which may never raise it.
uint64_t lowered(CefRefPtr<CommandLineImpl> cmd, const char* name, uint64_t limit) {
    const std::string text = cmd->GetSwitchValue(name).ToString();
    if (text.empty()) return limit;
    char* end = nullptr;
    const unsigned long long asked = std::strtoull(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || asked == 0 || asked > limit) {
        log(LOGSEVERITY_ERROR, std::string("--") + name + "=" + text + " not taken: the limit stays " +
                                   std::to_string(limit) + " MiB");
        return limit;
    }
    return asked;
}

}  // namespace

MemoryLimits memoryLimitsFor(uint64_t physical) {
    MemoryLimits limits;
    if (physical == 0) return limits;
    limits.webMiB = std::min(kMaxWebMiB, physical * 2 / 5);
    limits.networkMiB = std::min(kMaxNetworkMiB, physical / 5);
    return limits;
}

MemoryLimits memoryLimitsFromCommandLine() {
    MemoryLimits limits = memoryLimitsFor(physicalMiB());
    CefRefPtr<CommandLineImpl> cmd = globalCommandLine();
    limits.webMiB = lowered(cmd, "web-process-memory-limit-mb", limits.webMiB);
    limits.networkMiB = lowered(cmd, "network-process-memory-limit-mb", limits.networkMiB);
    return limits;
}

WebKitMemoryPressureSettings* memoryPressureSettings(uint64_t limitMiB) {
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings,
                                                     static_cast<guint>(std::min<uint64_t>(limitMiB, G_MAXUINT)));
    // WebKit asks for the thresholds in this order: each must stay below the next.
    webkit_memory_pressure_settings_set_kill_threshold(settings, 1.0);
    webkit_memory_pressure_settings_set_strict_threshold(settings, kStrictFraction);
    webkit_memory_pressure_settings_set_conservative_threshold(settings, kConservativeFraction);
    webkit_memory_pressure_settings_set_poll_interval(settings, kWebKitPollSeconds);
    return settings;
}

}  // namespace cef_engine
