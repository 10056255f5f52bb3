// The network's configuration, read once from the browser's command line at start-up:
//   --host-resolver-rules="MAP <host pattern> <ip>[:<port>], MAP <pattern> ~NOTFOUND, EXCLUDE <host>"
//     (`*` wildcards; the first matching rule wins; an EXCLUDE stops the search): the connection
//     goes to the mapped address while Host, SNI and certificate checks keep the URL's name.
//   --extra-ca-file=<PEM file>: certificate authorities trusted beside the system store.
//   --net-connect-timeout-ms=<ms> (30000) and --net-idle-timeout-ms=<ms> (60000, no byte received).
// None of these weakens a default: certificate verification is always on.
// Thread: parse on TID_UI during start-up; read from any thread afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostrules/HostResolverRules.h"

namespace cef_engine {

using HostRules::ResolverRule;
using HostRules::matchResolverRule;

struct NetConfig {
    std::vector<ResolverRule> rules;
    std::string extraCaFile;
    int64_t connectTimeoutMs = 30000;
    int64_t idleTimeoutMs = 60000;
    std::string userAgent;
};

// Parses the rules switch; malformed entries are logged and skipped.
std::vector<ResolverRule> parseResolverRules(const std::string& text);

void setNetConfig(const NetConfig& config);
const NetConfig& netConfig();
// Reads the switches of the global command line.
NetConfig netConfigFromCommandLine();

}  // namespace cef_engine
