// Loopback servers for the tests of the test configuration's network pieces: a plain listener
// that accepts only when asked, and a TLS server with the test authority's certificate.
#pragma once

#include <arpa/inet.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "support/BuildPaths.h"
#include "support/LoopbackListener.h"

// The test authority's files, made by the build.
inline const std::string kCerts = Vorlyn::Fixture::buildPath(CEF_TEST_CERTS_IN_BUILD);

// How long a certificate check may take to hear a server that answers: the sanitized handshake of
// the check and of EchoTlsServer took more than five seconds on a loaded machine.
constexpr int kHandshakeMs = 30000;

// A loopback listener; accepts only when asked to.
struct LoopbackListener {
    int fd = -1;
    int port = 0;
    LoopbackListener() { fd = Vorlyn::Fixture::listenOnLoopback(&port, 64); }
    ~LoopbackListener() { close(fd); }
    // The connections waiting, taken without blocking.
    int pending() {
        int n = 0;
        pollfd ready{fd, POLLIN, 0};
        for (; poll(&ready, 1, 0) == 1; ++n) close(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
        return n;
    }
};

// A TLS server on loopback with the test authority's certificate for *.tarsek.com: it answers one
// line per connection with "echo:" and the line, and counts the connections it took.
class EchoTlsServer {
public:
    EchoTlsServer() {
        GError* error = nullptr;
        certificate_ = g_tls_certificate_new_from_files((kCerts + "/server.pem").c_str(),
                                                        (kCerts + "/server.key").c_str(), &error);
        EXPECT_NE(nullptr, certificate_) << (error ? error->message : "");
        g_clear_error(&error);
        thread_ = std::thread([this] { serve(); });
    }
    ~EchoTlsServer() {
        stopping_ = true;
        shutdown(listener_.fd, SHUT_RDWR);
        thread_.join();
        if (certificate_) g_object_unref(certificate_);
    }
    int port() const { return listener_.port; }
    int connections() const { return connections_; }

private:
    void serve() {
        for (;;) {
            int fd = accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0 || stopping_) {
                if (fd >= 0) close(fd);
                return;
            }
            ++connections_;
            GSocket* socket = g_socket_new_from_fd(fd, nullptr);
            GSocketConnection* connection = g_socket_connection_factory_create_connection(socket);
            GIOStream* tls = g_tls_server_connection_new(G_IO_STREAM(connection), certificate_, nullptr);
            if (tls && g_tls_connection_handshake(G_TLS_CONNECTION(tls), nullptr, nullptr)) {
                std::string line;
                char c;
                GInputStream* in = g_io_stream_get_input_stream(tls);
                while (line.find('\n') == std::string::npos && g_input_stream_read(in, &c, 1, nullptr, nullptr) == 1)
                    line += c;
                std::string reply = "echo:" + line;
                g_output_stream_write_all(g_io_stream_get_output_stream(tls), reply.data(), reply.size(), nullptr,
                                          nullptr, nullptr);
                g_io_stream_close(tls, nullptr, nullptr);
            }
            if (tls) g_object_unref(tls);
            g_object_unref(connection);
            g_object_unref(socket);
        }
    }

    LoopbackListener listener_;
    GTlsCertificate* certificate_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

