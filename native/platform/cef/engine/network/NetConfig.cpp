#include "cef/engine/network/NetConfig.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>

#include "cef/engine/runtime/CommandLine.h"
#include "cef/engine/runtime/EngineLog.h"
#include "text/Ascii.h"

namespace cef_engine {
namespace {

std::mutex g_mutex;
std::shared_ptr<const NetConfig> g_config = std::make_shared<NetConfig>();

bool wildcardMatch(const char* p, const char* s) {
    for (; *p; ++p, ++s) {
        if (*p == '*') {
            for (const char* t = s;; ++t) {
                if (wildcardMatch(p + 1, t)) return true;
                if (!*t) return false;
            }
        }
        if (!*s || *p != *s) return false;
    }
    return !*s;
}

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
    std::vector<ResolverRule> rules;
    std::stringstream all(text);
    std::string entry;
    while (std::getline(all, entry, ',')) {
        std::stringstream words(entry);
        std::string verb, pattern, target, extra;
        words >> verb >> pattern >> target >> extra;
        verb = Text::asciiLower(verb);
        if (verb.empty()) continue;
        ResolverRule rule;
        rule.pattern = Text::asciiLower(pattern);
        if (verb == "exclude" && !pattern.empty() && target.empty()) {
            rule.type = ResolverRule::Exclude;
        } else if (verb == "map" && !pattern.empty() && target == "~NOTFOUND" && extra.empty()) {
            rule.type = ResolverRule::NotFound;
        } else if (verb == "map" && !pattern.empty() && !target.empty() && extra.empty()) {
            rule.type = ResolverRule::Map;
            size_t colon = target.rfind(':');
            bool bracketed = target.front() == '[';
            if (colon != std::string::npos && (!bracketed || target.find(']') < colon)) {
                std::string port = target.substr(colon + 1);
                char* end = nullptr;
                long n = std::strtol(port.c_str(), &end, 10);
                if (port.empty() || *end || n <= 0 || n > 65535) {
                    log(LOGSEVERITY_ERROR, "host resolver rule \"" + entry + "\" has a bad port; skipped");
                    continue;
                }
                rule.port = static_cast<int>(n);
                target.resize(colon);
            }
            rule.address = target;
        } else {
            log(LOGSEVERITY_ERROR, "host resolver rule \"" + entry + "\" not understood; skipped");
            continue;
        }
        rules.push_back(rule);
    }
    return rules;
}

const ResolverRule* matchResolverRule(const std::vector<ResolverRule>& rules, const std::string& host) {
    std::string h = Text::asciiLower(host);
    for (const ResolverRule& r : rules) {
        if (!wildcardMatch(r.pattern.c_str(), h.c_str())) continue;
        return r.type == ResolverRule::Exclude ? nullptr : &r;
    }
    return nullptr;
}

void setNetConfig(const NetConfig& config) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_config = std::make_shared<const NetConfig>(config);
}

const NetConfig& netConfig() {
    // Replaced only at start-up, before any load runs; the old one stays alive for readers.
    static thread_local std::shared_ptr<const NetConfig> held;
    std::lock_guard<std::mutex> lock(g_mutex);
    held = g_config;
    return *held;
}

NetConfig netConfigFromCommandLine() {
    CefRefPtr<CommandLineImpl> cmd = globalCommandLine();
    NetConfig c;
    c.rules = parseResolverRules(cmd->GetSwitchValue("host-resolver-rules").ToString());
    c.extraCaFile = cmd->GetSwitchValue("extra-ca-file").ToString();
    c.connectTimeoutMs = msSwitch(cmd, "net-connect-timeout-ms", c.connectTimeoutMs);
    c.idleTimeoutMs = msSwitch(cmd, "net-idle-timeout-ms", c.idleTimeoutMs);
    return c;
}

}  // namespace cef_engine
