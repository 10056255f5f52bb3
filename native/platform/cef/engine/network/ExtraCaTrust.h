// The test configuration's extra certificate authority for pages. WebKit's network process trusts
// the system's authorities only, and the test servers' certificates come from a test authority
// given with --extra-ca-file. So before a page first asks for a host the host rules map, the
// engine fetches that host's certificate through the mapping (a TLS handshake carrying the URL's
// name) and verifies the chain against the extra authorities alone, name included. A verified
// host's certificate is what the caller then allows for that host in WebKit; a host that does not
// verify is left to WebKit, whose load then fails with a certificate error.
//
// Each host is checked once; later questions get the same answer from the cache. An unmapped host
// is never contacted (its answer is "not verified"). The handshake runs on a GMainContext of its
// own, so it never runs or waits for the default context, and is abandoned after `timeoutMs`.
// Thread: one thread at a time (TID_IO); check() blocks for at most `timeoutMs`.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cef/engine/network/NetConfig.h"

namespace cef_engine {

class ExtraCaTrust {
public:
    struct Verdict {
        bool verified = false;
        // True for the question that made the check: the caller allows the host then, once.
        bool checkedNow = false;
        // The server's certificate when verified; owned here, valid while this object lives.
        GTlsCertificate* certificate = nullptr;
    };

    // Null (and a logged error) when `caFile` holds no readable certificate.
    static std::unique_ptr<ExtraCaTrust> create(const std::string& caFile, std::vector<ResolverRule> rules,
                                                int64_t timeoutMs);
    ~ExtraCaTrust();
    ExtraCaTrust(const ExtraCaTrust&) = delete;
    ExtraCaTrust& operator=(const ExtraCaTrust&) = delete;

    // Whether `host`'s certificate, fetched from its mapped address (`port` being the URL's, used
    // where the rule names none), verifies against the extra authorities.
    // Past kMaxHosts distinct hosts (the rules may map every name) a new host is not checked.
    Verdict check(const std::string& host, int port);
    // Whether the host rules map `host`, so that check() would contact it.
    bool maps(const std::string& host) const;
    // Whether check() has answered for `host` before.
    bool checked(const std::string& host) const;

    static constexpr size_t kMaxHosts = 256;

private:
    ExtraCaTrust(GTlsDatabase* database, std::vector<ResolverRule> rules, int64_t timeoutMs);
    // The server's certificate, or null (and a logged reason) when no handshake completed.
    GTlsCertificate* fetchCertificate(const std::string& host, const std::string& address, int port);

    GTlsDatabase* const database_;
    const std::vector<ResolverRule> rules_;
    const int64_t timeoutMs_;
    struct Entry {
        bool verified = false;
        GTlsCertificate* certificate = nullptr;
    };
    std::map<std::string, Entry> hosts_;
};

}  // namespace cef_engine
