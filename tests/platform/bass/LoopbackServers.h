#pragma once
// Loopback servers for the URL stream tests: a cpp-httplib server (HTTP, or HTTPS with the test
// authority's certificate for www.tarsek.com) serving the tone fixtures, and a raw socket server for
// what cpp-httplib would not send (odd status lines, HTTP/1.0, silence) that also keeps the requests
// it received.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

// Routes: "/tone.mp3" (with "X-Tarsek-Track: Tone"), "/short.mp3" (half a second, under 8 KiB),
// "/slow.mp3" (the first 128 KiB of the 10-second tone, then a pause until releaseSlow()),
// "/cut.mp3" (half the file under the whole file's Content-Length), "/redirect" (302 to
// "/tone.mp3"), "/missing" (404 with a body), "/text" (not audio).
class ToneServer {
public:
    explicit ToneServer(bool https);
    ~ToneServer();
    int port() const { return port_; }
    // http://127.0.0.1:port/path, or https://www.tarsek.com/path for HTTPS (mapped to the port).
    std::string url(const std::string& path) const;
    void releaseSlow();
    // The bytes of a fixture.
    static std::string bytes(const std::string& fixture);
    static std::string toneBytes() { return bytes("tone.mp3"); }
    static constexpr size_t kSlowFirstBytes = 128 * 1024;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool https_;
    std::atomic<bool> released_{false};
    std::atomic<bool> stopping_{false};
};

// Answers every connection with `reply` and closes it; an empty reply keeps the connection open
// and silent until the server stops.
class RawServer {
public:
    explicit RawServer(std::string reply);
    ~RawServer();
    int port() const { return port_; }
    // The bytes of each request received so far.
    std::vector<std::string> requests() const;

private:
    void run();

    std::string reply_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<int> held_;
    std::thread thread_;
};

// A loopback port nothing listens on.
int closedPort();
