// The rules of the --host-resolver-rules switch, which send a host's connections elsewhere while
// Host, SNI and certificate checks keep the URL's name:
//   "MAP <host pattern> <ip>[:<port>], MAP <pattern> ~NOTFOUND, EXCLUDE <host>"
// Patterns take `*` wildcards and are matched without regard to case; the first matching rule
// wins and an EXCLUDE stops the search. The browser engine and the audio layer read the same
// switch, so a mapped host is reached alike by pages and by URL streams.
// Thread: any; no state.
#pragma once

#include <string>
#include <vector>

namespace HostRules {

struct ResolverRule {
    enum Type { Map, NotFound, Exclude } type;
    std::string pattern;
    std::string address;  // Map: the address to connect to
    int port = -1;        // Map: -1 keeps the URL's port
};

struct ParsedRules {
    std::vector<ResolverRule> rules;
    // One sentence per entry that was skipped, for the caller's log.
    std::vector<std::string> problems;
};

ParsedRules parseResolverRules(const std::string& text);
// The rule that applies to `host`, or null.
const ResolverRule* matchResolverRule(const std::vector<ResolverRule>& rules, const std::string& host);
// libcurl's CURLOPT_CONNECT_TO entry for a connection to `host`:`port` under the Map rule `rule`.
// An empty `host` gives the entry for every host and port (the connection keeps its own port
// unless the rule names one): a "*" rule holds for the hosts of redirects as well.
std::string connectToEntry(const ResolverRule& rule, const std::string& host, int port);
// Where a connection to `port` goes under the Map rule `rule`: the rule's address without the
// brackets of an IPv6 literal, and the rule's port or else `port`.
std::string mappedAddress(const ResolverRule& rule);
int mappedPort(const ResolverRule& rule, int port);
// True for a loopback name or address ("localhost", 127.x.y.z, ::1 bare or bracketed): what is
// reached there is never asked for through a proxy.
bool isLoopback(const std::string& address);

}  // namespace HostRules
