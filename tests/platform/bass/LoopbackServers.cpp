#define CPPHTTPLIB_OPENSSL_SUPPORT
#include "LoopbackServers.h"

#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "BassTestSupport.h"
#include "support/LoopbackListener.h"

std::string ToneServer::bytes(const std::string& fixture) {
    std::ifstream in(BassTest::fixture(fixture), std::ios::binary);
    // A fixture that cannot be opened gives an empty string, not an error.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ToneServer::ToneServer(bool https) : https_(https) {
    if (https)
        server_.reset(new httplib::SSLServer((BassTest::certificates() + "/server.pem").c_str(),
                                             (BassTest::certificates() + "/server.key").c_str()));
    else
        server_.reset(new httplib::Server);
    const std::string tone = toneBytes();
    // The handlers own copies of the bytes, as they run after the constructor's locals are gone.
    server_->Get("/tone.mp3", [tone](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Tarsek-Track", "Tone");
        res.set_content(tone, "audio/mpeg");
    });
    const std::string shortTone = bytes("short.mp3");
    server_->Get("/short.mp3", [shortTone](const httplib::Request&, httplib::Response& res) {
        res.set_content(shortTone, "audio/mpeg");
    });
    const std::string long10 = bytes("long.mp3");
    server_->Get("/slow.mp3", [this, long10](const httplib::Request&, httplib::Response& res) {
        // cpp-httplib calls the provider again with the next offset and the bytes still due. For a
        // file of 160000 bytes the first call gets 0 and 160000 and writes 131072; the second gets
        // 131072 and 28928, waits, then writes the rest.
        res.set_content_provider(long10.size(), "audio/mpeg", [this, long10](size_t offset, size_t length, httplib::DataSink& sink) {
            if (offset >= kSlowFirstBytes) {
                // Paces the server: the rest waits for the test, or for the server to stop.
                if (!BassTest::waitUntil([this] { return released_ || stopping_; })) return false;
                if (stopping_) return false;
            }
            size_t end = offset < kSlowFirstBytes ? std::min(kSlowFirstBytes, offset + length) : offset + length;
            sink.write(long10.data() + offset, end - offset);
            return true;
        });
    });
    server_->Get("/cut.mp3", [tone](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(tone.size(), "audio/mpeg", [tone](size_t offset, size_t length, httplib::DataSink& sink) {
            if (offset >= tone.size() / 2) return false;   // the connection drops midway
            // With 32000 bytes the first call writes 16000 and the second, at offset 16000, fails,
            // while the Content-Length sent was 32000.
            sink.write(tone.data() + offset, std::min(length, tone.size() / 2 - offset));
            return true;
        });
    });
    server_->Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/tone.mp3", 302); });
    server_->Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("no such track", "text/plain");
    });
    server_->Get("/text", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(20000, 't').insert(0, "Tarsek Music: this is text, not audio.\n"), "text/plain");
    });
    // Binding here, before the thread starts, makes port_ valid once the constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

ToneServer::~ToneServer() {
    // Set before stop(), so that a slow handler still waiting gives up and does not delay the
    // join.
    stopping_ = true;
    server_->stop();
    thread_.join();
}

std::string ToneServer::url(const std::string& path) const {
    return https_ ? "https://www.tarsek.com" + path : "http://127.0.0.1:" + std::to_string(port_) + path;
}

void ToneServer::releaseSlow() { released_ = true; }

RawServer::RawServer(std::string reply) : reply_(std::move(reply)) {
    listenFd_ = Vorlyn::Fixture::listenOnLoopback(&port_);
    if (pipe(stopPipe_) != 0) stopPipe_[0] = stopPipe_[1] = -1;
    thread_ = std::thread([this] { run(); });
}

RawServer::~RawServer() {
    if (write(stopPipe_[1], "x", 1) != 1) {
        // The thread then ends with the listening socket's shutdown below.
    }
    shutdown(listenFd_, SHUT_RDWR);
    thread_.join();
    // The thread fills held_ and polls listenFd_ until the join, so the descriptors are closed
    // only after it.
    for (int fd : held_) close(fd);
    close(listenFd_);
    close(stopPipe_[0]);
    close(stopPipe_[1]);
}

std::vector<std::string> RawServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void RawServer::run() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN) || !(fds[0].revents & POLLIN)) return;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        // The request ends with its blank line; these tests send no body.
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd in{fd, POLLIN, 0};
            if (poll(&in, 1, 5000) <= 0) break;
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
        }
        {
            // Recorded before the reply goes out, so a client that has its reply finds its request
            // in requests().
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        if (reply_.empty()) {
            held_.push_back(fd);
            continue;
        }
        // send() may take only part of the reply; MSG_NOSIGNAL turns a client that has gone into
        // an error instead of a SIGPIPE.
        for (size_t sent = 0; sent < reply_.size();) {
            ssize_t n = send(fd, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        close(fd);
    }
}

int closedPort() {
    // A server's port, once it has stopped.
    return RawServer("").port();
}
