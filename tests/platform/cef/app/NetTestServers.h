// Loopback servers for the network tests: HTTPS servers (cpp-httplib) with the test build's
// certificates, and a raw HTTP server that misbehaves on purpose (closes, resets, stalls, cuts a
// body, sends a bad chunk), says who asked (/who prints the agent and languages of the request) or
// echoes the request bytes it received.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

// The byte /big?n= serves at `offset`: the offset modulo a prime, so that a block of the body
// delivered out of its place, twice or not at all shows in what the client gathered.
inline char bigBodyByteAt(size_t offset) { return static_cast<char>(offset % 251); }

class HttpsServer {
public:
    // `certName` is one of the test certificates ("server", "wronghost", "expired", "selfsigned").
    HttpsServer(const std::string& certDir, const std::string& certName);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;
    int port() const { return port_; }

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

class RawServer {
public:
    RawServer();
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;
    int port() const { return port_; }

private:
    void run();
    // The socket when it stays open, else -1.
    int serve(int fd);

    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
};

// Loopback listeners that stand for hosts a page must never reach: each prints "outside connection
// <name>" for every connection it accepts, and closes it at once.
class ConnectionWatch {
public:
    explicit ConnectionWatch(const std::vector<std::string>& names);
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;
    // The port that stands for `name`, or 0 for a name it was not made with.
    int port(const std::string& name) const;

private:
    void run();

    std::vector<std::string> names_;
    std::vector<int> listeners_;
    std::vector<int> ports_;
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
};

// `told` runs, on a server's thread, each time the sending of a /huge-page answer ends (`whole`: all
// of it was sent, not cut off); set it before any server starts.
void whenHugePageEnds(std::function<void(bool whole)> told);

// A port nothing listens on.
int closedPort();
