/*
 * Builds the network settings from command-line switches and publishes them as an immutable
 * snapshot. A setter swaps in a new snapshot under a mutex, while each reading thread keeps its
 * own counted reference to the one it last fetched.
 */
#include "cef/engine/network/NetConfig.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "cef/engine/runtime/CommandLine.h"
#include "cef/engine/runtime/EngineLog.h"

namespace cef_engine {
namespace {

std::mutex g_configMutex;
std::shared_ptr<const NetConfig> g_config = std::make_shared<NetConfig>();

// Accepts a whole positive decimal number only: "5000" gives 5000, while "5s" and "0" are logged
// and give the fallback. An absent or empty switch gives the fallback silently.
int64_t msSwitch(CefRefPtr<CommandLineImpl> cmd, const char* name, int64_t fallback) {
    std::string v = cmd->GetSwitchValue(name).ToString();
    if (v.empty()) return fallback;
    char* end = nullptr;
    long long n = std::strtoll(v.c_str(), &end, 10);
    if (*end || n <= 0) {
        log(LOGSEVERITY_ERROR, std::string("--") + name + "=" + v + " is not a time in milliseconds; ignored");
        return fallback;
    }
    return n;
}

}  // namespace

std::vector<ResolverRule> parseResolverRules(const std::string& text) {
    HostRules::ParsedRules parsed = HostRules::parseResolverRules(text);
    for (const std::string& problem : parsed.problems) log(LOGSEVERITY_ERROR, problem);
    return parsed.rules;
}

void setNetConfig(const NetConfig& config) {
    std::lock_guard<std::mutex> lock(g_configMutex);
    g_config = std::make_shared<const NetConfig>(config);
}

const NetConfig& netConfig() {
    // Replaced only at start-up, before any load runs; the old one stays alive for readers.
    static thread_local std::shared_ptr<const NetConfig> held;
    std::lock_guard<std::mutex> lock(g_configMutex);
    held = g_config;
    return *held;
}

NetConfig netConfigFromCommandLine() {
    CefRefPtr<CommandLineImpl> cmd = globalCommandLine();
    NetConfig c;
    c.rules = parseResolverRules(cmd->GetSwitchValue("host-resolver-rules").ToString());
    c.extraCaFile = cmd->GetSwitchValue("extra-ca-file").ToString();
    // The struct's own default is passed as the fallback, so the defaults are stated in one place.
    c.connectTimeoutMs = msSwitch(cmd, "net-connect-timeout-ms", c.connectTimeoutMs);
    c.idleTimeoutMs = msSwitch(cmd, "net-idle-timeout-ms", c.idleTimeoutMs);
    return c;
}

}  // namespace cef_engine
