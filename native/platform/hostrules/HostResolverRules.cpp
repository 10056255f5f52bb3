/*
 * Turns the text of a rule switch into an ordered list of rules and answers which one governs a
 * host. Parsing cuts the text at commas and each entry at white space, and an entry it cannot use
 * becomes a problem string while the rest are still read. Patterns are lower-cased when parsed and
 * hosts when looked up, so the matcher compares plain characters. The rule found is then turned
 * into an address and port, or into a libcurl entry.
 */
#include "hostrules/HostResolverRules.h"

#include <cstdlib>
#include <sstream>

#include "text/Ascii.h"

namespace HostRules {
namespace {

// At a `*` the rest of the pattern is tried against every remaining suffix, the empty one
// included. "*.a.com" matches "x.a.com" but not "a.com", which has no dot before the "a".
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

}  // namespace

ParsedRules parseResolverRules(const std::string& text) {
    ParsedRules parsed;
    std::stringstream all(text);
    std::string entry;
    while (std::getline(all, entry, ',')) {
        std::stringstream words(entry);
        std::string verb, pattern, target, extra;
        words >> verb >> pattern >> target >> extra;
        verb = Text::asciiLower(verb);
        // Blank entries, as after a trailing comma, are dropped without a problem.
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
            // In a bracketed target only a colon after the "]" starts a port: "[::1]:8080" gives
            // "[::1]" and 8080, while "[::1]" keeps its colons and has no port.
            if (colon != std::string::npos && (!bracketed || target.find(']') < colon)) {
                std::string port = target.substr(colon + 1);
                char* end = nullptr;
                long n = std::strtol(port.c_str(), &end, 10);
                if (port.empty() || *end || n <= 0 || n > 65535) {
                    parsed.problems.push_back("host resolver rule \"" + entry + "\" has a bad port; skipped");
                    continue;
                }
                rule.port = static_cast<int>(n);
                target.resize(colon);
            }
            rule.address = target;
        } else {
            parsed.problems.push_back("host resolver rule \"" + entry + "\" not understood; skipped");
            continue;
        }
        parsed.rules.push_back(rule);
    }
    return parsed;
}

const ResolverRule* matchResolverRule(const std::vector<ResolverRule>& rules, const std::string& host) {
    std::string h = Text::asciiLower(host);
    for (const ResolverRule& r : rules) {
        if (!wildcardMatch(r.pattern.c_str(), h.c_str())) continue;
        // The result points into `rules`, so it holds only while that vector is unchanged. An
        // Exclude match looks to the caller like no match.
        return r.type == ResolverRule::Exclude ? nullptr : &r;
    }
    return nullptr;
}

std::string connectToEntry(const ResolverRule& rule, const std::string& host, int port) {
    if (host.empty()) return "::" + rule.address + ":" + (rule.port > 0 ? std::to_string(rule.port) : std::string());
    return host + ":" + std::to_string(port) + ":" + rule.address + ":" + std::to_string(mappedPort(rule, port));
}

std::string mappedAddress(const ResolverRule& rule) {
    const std::string& a = rule.address;
    if (a.size() > 2 && a.front() == '[' && a.back() == ']') return a.substr(1, a.size() - 2);
    return a;
}

int mappedPort(const ResolverRule& rule, int port) { return rule.port > 0 ? rule.port : port; }

bool isLoopback(const std::string& address) {
    return address == "localhost" || address.rfind("127.", 0) == 0 || address == "::1" || address == "[::1]";
}

}  // namespace HostRules
