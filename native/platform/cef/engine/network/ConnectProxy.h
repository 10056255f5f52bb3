// The test configuration's way into WebKit's network process: WebKit has no host resolver rules,
// so with --host-resolver-rules the engine points its proxy setting at this loopback proxy. It
// understands CONNECT only. A host the rules map is connected at the mapped address (the port of
// the rule, or the one asked for) and the bytes are passed on both ways untouched, so TLS runs
// end to end and the certificate is checked against the URL's name. Any other host, any other
// method, gets 403 and nothing leaves loopback.
//
// Peers are not trusted: a request head is at most `maxHead` bytes and must be complete within
// `headTimeoutMs`; at most `maxConnections` are served at once (the rest wait in the listen queue),
// each holding at most two buffers of `bufferBytes`. Refusals are answered and logged, once each.
// A mapped host it cannot connect to, or one the rules do not resolve (~NOTFOUND) or do not map,
// is noted in failures() with the engine's error for it before the refusal is answered.
// Thread: one of its own, from start() to destruction; construct and destroy on one thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "cef/engine/network/ConnectFailures.h"
#include "cef/engine/network/NetConfig.h"

namespace cef_engine {

class ConnectProxy {
public:
    struct Limits {
        size_t maxHead = 8192;
        int headTimeoutMs = 10000;
        int connectTimeoutMs = 10000;
        size_t maxConnections = 256;
        size_t bufferBytes = 16384;
    };

    // Listens on 127.0.0.1 at a port the system picks. Null (and a logged error) when it cannot.
    static std::unique_ptr<ConnectProxy> start(std::vector<ResolverRule> rules, Limits limits);
    static std::unique_ptr<ConnectProxy> start(std::vector<ResolverRule> rules) { return start(std::move(rules), Limits()); }
    // Closes the listener and every connection, and joins the thread.
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    int port() const { return port_; }
    std::shared_ptr<const ConnectFailures> failures() const { return failures_; }

private:
    struct Tunnel;
    class Loop;
    ConnectProxy(int listener, int wakeRead, int wakeWrite, int port, std::vector<ResolverRule> rules, Limits limits);

    const std::shared_ptr<ConnectFailures> failures_;
    const int listener_;
    const int wakeRead_;
    const int wakeWrite_;
    const int port_;
    std::unique_ptr<Loop> loop_;
    std::thread thread_;
};

}  // namespace cef_engine
