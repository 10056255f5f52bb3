// The pieces that let pages of the test configuration reach loopback servers under their real
// names: the CONNECT proxy that applies the host resolver rules, and the check of a mapped host's
// certificate against the extra certificate authority. Both face loopback peers that misbehave.
#include <arpa/inet.h>
#include <dirent.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackTls.h"
#include "cef/cef_types.h"
#include "cef/engine/network/ConnectProxy.h"
#include "cef/engine/network/ExtraCaTrust.h"
#include "cef/engine/runtime/EngineLog.h"

using namespace cef_engine;

namespace {

int openFdCount() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

// GLib's TLS backend finishes an abandoned handshake on a worker thread of its own, which lets go
// of the socket and the cancellable's descriptor a moment after the caller has: the count is
// awaited, for at most five seconds.
bool fdCountFallsTo(int expected) {
    for (int i = 0; i < 500 && openFdCount() > expected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return openFdCount() <= expected;
}

// The count once an earlier abandoned handshake has let go: unchanged for 300 ms, or after five
// seconds. On a busy machine the worker may let go only after the caller has counted.
int settledFdCount() {
    int count = openFdCount();
    for (int steady = 0, i = 0; steady < 30 && i < 500; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int now = openFdCount();
        steady = now == count ? steady + 1 : 0;
        count = now;
    }
    return count;
}

// Bytes the calling thread has read so far, from files and sockets alike.
long long bytesReadByThisThread() {
    FILE* io = fopen("/proc/thread-self/io", "r");
    if (!io) return -1;
    char line[128];
    long long bytes = -1;
    while (fgets(line, sizeof line, io))
        if (std::strncmp(line, "rchar:", 6) == 0) bytes = std::atoll(line + 6);
    fclose(io);
    return bytes;
}

bool logMentions(const std::string& text) {
    std::vector<std::string> lines = logRecentLines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// A client socket whose reads give up after five seconds, the deadline of every wait here.
int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval deadline{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

// Everything until the peer closes (or the read deadline passes).
std::string readToEnd(int fd) {
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) all.append(buf, static_cast<size_t>(n));
    return all;
}

// The proxy's answer head, read byte by byte so that nothing of the tunnel behind it is taken.
std::string readHead(int fd) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) head += c;
    return head;
}

std::string statusOf(const std::string& answer) { return answer.substr(0, std::min<size_t>(answer.size(), 12)); }

std::vector<ResolverRule> rulesFor(const std::string& text) { return parseResolverRules(text); }

// A TLS round trip over `fd` (already tunnelled) to `host`, checked against the test authority:
// the answer to "hello", or the handshake's error text.
std::string tlsRoundTrip(int fd, const char* host) {
    GError* error = nullptr;
    GSocket* socket = g_socket_new_from_fd(fd, &error);
    GSocketConnection* connection = g_socket_connection_factory_create_connection(socket);
    GSocketConnectable* identity = g_network_address_new(host, 443);
    GIOStream* tls = g_tls_client_connection_new(G_IO_STREAM(connection), identity, &error);
    GTlsDatabase* authority = g_tls_file_database_new((kCerts + "/ca.pem").c_str(), &error);
    g_tls_connection_set_database(G_TLS_CONNECTION(tls), authority);
    std::string result;
    if (g_tls_connection_handshake(G_TLS_CONNECTION(tls), nullptr, &error)) {
        g_output_stream_write_all(g_io_stream_get_output_stream(tls), "hello\n", 6, nullptr, nullptr, &error);
        char buf[64] = {};
        gsize got = 0;
        g_input_stream_read_all(g_io_stream_get_input_stream(tls), buf, sizeof buf - 1, &got, nullptr, &error);
        result.assign(buf, got);
    } else {
        result = error->message;
    }
    g_clear_error(&error);
    g_io_stream_close(tls, nullptr, nullptr);
    g_object_unref(authority);
    g_object_unref(tls);
    g_object_unref(identity);
    g_object_unref(connection);
    g_object_unref(socket);
    return result;
}

}  // namespace

TEST(CefConnectProxy, TunnelsAMappedHostWithTlsEndToEndUnderItsOwnName) {
    EchoTlsServer server;
    auto proxy = ConnectProxy::start(rulesFor("MAP *.tarsek.com 127.0.0.1:" + std::to_string(server.port())));
    ASSERT_NE(nullptr, proxy);

    int fd = connectTo(proxy->port());
    sendAll(fd, "CONNECT www.tarsek.com:443 HTTP/1.1\r\nHost: www.tarsek.com:443\r\n\r\n");
    EXPECT_EQ("HTTP/1.1 200", statusOf(readHead(fd)));
    EXPECT_EQ("echo:hello\n", tlsRoundTrip(fd, "www.tarsek.com"));  // closes fd

    // The certificate is checked against the URL's name, which the proxy leaves alone.
    fd = connectTo(proxy->port());
    sendAll(fd, "CONNECT api.tarsek.com:443 HTTP/1.1\r\n\r\n");
    EXPECT_EQ("HTTP/1.1 200", statusOf(readHead(fd)));
    EXPECT_EQ("echo:hello\n", tlsRoundTrip(fd, "api.tarsek.com"));
    EXPECT_EQ(2, server.connections());
}

TEST(CefConnectProxy, RefusesOtherHostsAndMethodsWithoutConnectingAnywhere) {
    LoopbackListener mapped;
    auto proxy = ConnectProxy::start(rulesFor("EXCLUDE api.tarsek.com, MAP gone.tarsek.com ~NOTFOUND, MAP *.tarsek.com 127.0.0.1:" +
                                              std::to_string(mapped.port)));
    ASSERT_NE(nullptr, proxy);
    struct Case {
        const char* request;
        const char* status;
    };
    const Case cases[] = {
        {"CONNECT www.tarsek.de:443 HTTP/1.1\r\n\r\n", "HTTP/1.1 403"},
        {"CONNECT api.tarsek.com:443 HTTP/1.1\r\n\r\n", "HTTP/1.1 403"},
        {"CONNECT gone.tarsek.com:443 HTTP/1.1\r\n\r\n", "HTTP/1.1 403"},
        {"GET http://www.tarsek.com/ HTTP/1.1\r\nHost: www.tarsek.com\r\n\r\n", "HTTP/1.1 403"},
        {"connect www.tarsek.com:443 HTTP/1.1\r\n\r\n", "HTTP/1.1 403"},
        {"CONNECT www.tarsek.com HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
        {"CONNECT www.tarsek.com:65536 HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
        {"CONNECT www.tarsek.com:443\r\n\r\n", "HTTP/1.1 400"},
        {"CONNECT www.tar\"sek.com:443 HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
        {"\r\n\r\n", "HTTP/1.1 400"},
    };
    for (const Case& c : cases) {
        int fd = connectTo(proxy->port());
        sendAll(fd, c.request);
        EXPECT_EQ(c.status, statusOf(readToEnd(fd))) << c.request;
        close(fd);
    }
    EXPECT_EQ(0, mapped.pending());
    EXPECT_TRUE(logMentions("connect proxy: www.tarsek.de:443 is not mapped by the host rules; refused"));
}

// libsoup hands a page load only the status of the proxy's refusal: the proxy notes what each
// refusal of a host it could not reach stands for, and a later CONNECT that connects wipes it.
TEST(CefConnectProxy, NotesWhyItCouldNotReachAHostForThePagesLoad) {
    // Bound, not yet listening: connections to it are refused until it listens.
    int latePort = 0;
    const int late = Vorlyn::Fixture::bindOnLoopback(&latePort);
    ASSERT_GE(late, 0);
    const std::string port = std::to_string(latePort);
    auto proxy = ConnectProxy::start(rulesFor("MAP gone.tarsek.com ~NOTFOUND, MAP www.tarsek.com 127.0.0.1:" + port +
                                              ", MAP late.tarsek.com 127.0.0.1"));
    ASSERT_NE(nullptr, proxy);
    const auto connectFor = [&](const std::string& authority) {
        int fd = connectTo(proxy->port());
        sendAll(fd, "CONNECT " + authority + " HTTP/1.1\r\n\r\n");
        const std::string status = statusOf(readHead(fd));
        close(fd);
        return status;
    };
    struct Case {
        std::string authority;
        const char* status;
        std::string url;  // the page's load, answered with the status alone
        int error;
    };
    const Case cases[] = {
        {"www.tarsek.com:443", "HTTP/1.1 502", "https://WWW.tarsek.com/gp/webapp", ERR_CONNECTION_REFUSED},
        {"late.tarsek.com:" + port, "HTTP/1.1 502", "https://late.tarsek.com:" + port + "/", ERR_CONNECTION_REFUSED},
        {"gone.tarsek.com:443", "HTTP/1.1 403", "https://gone.tarsek.com/", ERR_NAME_NOT_RESOLVED},
        {"www.tarsek.de:443", "HTTP/1.1 403", "https://www.tarsek.de/x", ERR_TUNNEL_CONNECTION_FAILED},
    };
    std::shared_ptr<const ConnectFailures> failures = proxy->failures();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.authority);
        EXPECT_EQ(c.status, connectFor(c.authority));
        const int status = std::atoi(c.status + 9);
        EXPECT_EQ(c.error, failures->answeredFor(c.url, status).error);
        // Another status is the host's own answer; so is any answer over plain http, which no
        // CONNECT carries.
        EXPECT_EQ(0, failures->answeredFor(c.url, 500).error);
        EXPECT_EQ(0, failures->answeredFor("http" + c.url.substr(5), status).error);
    }
    EXPECT_EQ("Connection refused", failures->answeredFor("https://www.tarsek.com/", 502).text);
    EXPECT_EQ(0, failures->answeredFor("https://api.tarsek.com/", 502).error);

    // Reached once it listens, the host's answers are its own again.
    ASSERT_EQ(0, listen(late, 4));
    EXPECT_EQ("HTTP/1.1 200", connectFor("late.tarsek.com:" + port));
    EXPECT_EQ(0, failures->answeredFor("https://late.tarsek.com:" + port + "/", 502).error);
    EXPECT_EQ(ERR_CONNECTION_REFUSED, failures->answeredFor("https://www.tarsek.com/", 502).error);
    close(late);
}

TEST(CefConnectProxy, PassesAHalfCloseOnAndKeepsTheOtherDirectionOpen) {
    LoopbackListener target;
    std::string received;
    std::thread server([&] {
        int fd = accept4(target.fd, nullptr, nullptr, SOCK_CLOEXEC);
        timeval deadline{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
        received = readToEnd(fd);  // ends with the client's half-close
        sendAll(fd, "pong:" + std::to_string(received.size()));
        close(fd);
    });
    auto proxy = ConnectProxy::start(rulesFor("MAP www.tarsek.com 127.0.0.1:" + std::to_string(target.port)));
    ASSERT_NE(nullptr, proxy);
    int fd = connectTo(proxy->port());
    // The first bytes of the tunnel come right behind the request, before the proxy's answer.
    sendAll(fd, "CONNECT www.tarsek.com:443 HTTP/1.1\r\n\r\nping" + std::string(200000, 'x'));
    shutdown(fd, SHUT_WR);
    EXPECT_EQ("HTTP/1.1 200 Connection established\r\n\r\n", readHead(fd));
    EXPECT_EQ("pong:200004", readToEnd(fd));
    close(fd);
    server.join();
    EXPECT_EQ("ping", received.substr(0, 4));
}

TEST(CefConnectProxy, HostilePeersGetAnAnswerAndLeaveNothingBehind) {
    LoopbackListener mapped;
    int fdsBefore = openFdCount();
    ConnectProxy::Limits limits;
    limits.headTimeoutMs = 500;
    limits.maxConnections = 32;
    auto proxy = ConnectProxy::start(rulesFor("MAP www.tarsek.com 127.0.0.1:" + std::to_string(mapped.port)), limits);
    ASSERT_NE(nullptr, proxy);

    // A request line of a megabyte: the proxy stops reading at its limit and answers.
    int huge = connectTo(proxy->port());
    sendAll(huge, "CONNECT www.tarsek.com:443" + std::string(1 << 14, 'a'));
    std::thread hugeWriter([&] { sendAll(huge, std::string(1 << 20, 'a')); });
    EXPECT_EQ("HTTP/1.1 431", statusOf(readToEnd(huge)));
    hugeWriter.join();
    close(huge);
    EXPECT_TRUE(logMentions("connect proxy: a request head over 8192 bytes refused"));

    // A client that never finishes its request, and one that half-closes before it does.
    int slow = connectTo(proxy->port());
    sendAll(slow, "CONNECT www.tar");
    EXPECT_EQ("HTTP/1.1 408", statusOf(readToEnd(slow)));
    close(slow);
    int halfClosed = connectTo(proxy->port());
    sendAll(halfClosed, "CONNECT www.tarsek.com:443 HTTP/1.1\r\n");
    shutdown(halfClosed, SHUT_WR);
    EXPECT_EQ("", readToEnd(halfClosed));
    close(halfClosed);

    // A thousand at once, more than the proxy serves together: each is answered in turn.
    std::vector<int> clients;
    for (int i = 0; i < 1000; ++i) {
        int fd = connectTo(proxy->port());
        ASSERT_GE(fd, 0) << "connection " << i;
        sendAll(fd, "CONNECT nowhere.tarsek.de:443 HTTP/1.1\r\n\r\n");
        clients.push_back(fd);
    }
    int refused = 0;
    for (int fd : clients) {
        refused += statusOf(readToEnd(fd)) == "HTTP/1.1 403";
        close(fd);
    }
    EXPECT_EQ(1000, refused);
    EXPECT_TRUE(logMentions("connect proxy: 32 connections open; new ones wait until one closes"));

    // Still serving.
    int fd = connectTo(proxy->port());
    sendAll(fd, "CONNECT www.tarsek.com:443 HTTP/1.1\r\n\r\n");
    EXPECT_EQ("HTTP/1.1 200", statusOf(readHead(fd)));
    close(fd);
    EXPECT_EQ(1, mapped.pending());

    proxy.reset();
    EXPECT_EQ(fdsBefore, openFdCount());
}

TEST(CefExtraCaTrust, VerifiesAMappedHostOnceAgainstTheFileAlone) {
    EchoTlsServer server;
    std::string rules = "MAP *.tarsek.com 127.0.0.1:" + std::to_string(server.port()) + ", MAP www.tarsek.de 127.0.0.1:" +
                        std::to_string(server.port());
    auto trust = ExtraCaTrust::create(kCerts + "/ca.pem", rulesFor(rules), kHandshakeMs);
    ASSERT_NE(nullptr, trust);

    ExtraCaTrust::Verdict first = trust->check("WWW.tarsek.com", 443);
    EXPECT_TRUE(first.verified);
    EXPECT_TRUE(first.checkedNow);
    ASSERT_NE(nullptr, first.certificate);
    ExtraCaTrust::Verdict again = trust->check("www.tarsek.com", 443);
    EXPECT_TRUE(again.verified);
    EXPECT_FALSE(again.checkedNow);
    EXPECT_EQ(first.certificate, again.certificate);
    EXPECT_EQ(1, server.connections());

    // The server's certificate does not name this host.
    ExtraCaTrust::Verdict otherName = trust->check("www.tarsek.de", 443);
    EXPECT_FALSE(otherName.verified);
    EXPECT_EQ(nullptr, otherName.certificate);
    EXPECT_TRUE(logMentions("the certificate of www.tarsek.de does not verify: ERR_CERT_COMMON_NAME_INVALID"));
    // An unmapped host is not contacted at all.
    EXPECT_FALSE(trust->check("www.tarsek.fr", 443).verified);
    EXPECT_EQ(2, server.connections());

    // An authority that did not sign the server's certificate.
    auto stranger = ExtraCaTrust::create(kCerts + "/selfsigned.pem", rulesFor(rules), kHandshakeMs);
    ASSERT_NE(nullptr, stranger);
    ExtraCaTrust::Verdict refused = stranger->check("www.tarsek.com", 443);
    EXPECT_FALSE(refused.verified);
    EXPECT_TRUE(refused.checkedNow);
    EXPECT_FALSE(stranger->check("www.tarsek.com", 443).checkedNow);
    EXPECT_EQ(3, server.connections());
    EXPECT_TRUE(logMentions("the certificate of www.tarsek.com does not verify: ERR_CERT_AUTHORITY_INVALID"));
}

// A page's first request to a host waits for its check: the check reads nothing but the
// handshake. The system's trust store, which a TLS connection made without authorities reads and
// parses first, runs to hundreds of KiB.
TEST(CefExtraCaTrust, AChecksConnectionReadsNotTheSystemsTrustStore) {
    EchoTlsServer server;
    const std::string port = std::to_string(server.port());
    const std::string rules = "MAP *.tarsek.com 127.0.0.1:" + port + ", MAP www.tarsek.de 127.0.0.1:" + port;
    auto trust = ExtraCaTrust::create(kCerts + "/ca.pem", rulesFor(rules), kHandshakeMs);
    ASSERT_NE(nullptr, trust);
    const struct {
        const char* host;
        bool verified;
    } cases[] = {{"www.tarsek.com", true}, {"api.tarsek.com", true}, {"www.tarsek.de", false}};
    for (const auto& c : cases) {
        const long long before = bytesReadByThisThread();
        ASSERT_GE(before, 0);
        EXPECT_EQ(c.verified, trust->check(c.host, 443).verified) << c.host;
        const long long read = bytesReadByThisThread() - before;
        EXPECT_LT(read, 16 * 1024) << c.host << ": " << read << " bytes read by the check";
    }
    EXPECT_EQ(3, server.connections());
}

TEST(CefExtraCaTrust, AFileNamedFromTheWorkingFolderVerifiesAsWell) {
    EchoTlsServer server;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(kCerts);
    auto trust = ExtraCaTrust::create("ca.pem", rulesFor("MAP *.tarsek.com 127.0.0.1:" + std::to_string(server.port())),
                                      kHandshakeMs);
    std::filesystem::current_path(before);
    ASSERT_NE(nullptr, trust);
    EXPECT_TRUE(trust->check("www.tarsek.com", 443).verified);
}

TEST(CefExtraCaTrust, GivesUpOnSilentOrAbsentServersAndUnreadableFiles) {
    LoopbackListener silent;  // takes connections into its queue and never speaks
    int closedPort;
    {
        LoopbackListener gone;
        closedPort = gone.port;
    }
    std::vector<ResolverRule> rules =
        rulesFor("MAP www.tarsek.com 127.0.0.1:" + std::to_string(silent.port) + ", MAP api.tarsek.com 127.0.0.1:" +
                 std::to_string(closedPort) + ", MAP cdn.tarsek.com not-an-address");
    // The first handshake makes what GLib keeps for the whole process; what a check opens is
    // counted after it.
    auto warmUp = ExtraCaTrust::create(kCerts + "/ca.pem", rules, 300);
    ASSERT_NE(nullptr, warmUp);
    EXPECT_FALSE(warmUp->check("www.tarsek.com", 443).verified);
    EXPECT_TRUE(logMentions("no certificate from www.tarsek.com at 127.0.0.1:" + std::to_string(silent.port) +
                            ": no answer within 300 ms"));
    int fdsBefore = settledFdCount();
    {
        auto trust = ExtraCaTrust::create(kCerts + "/ca.pem", rules, 300);
        ASSERT_NE(nullptr, trust);
        EXPECT_FALSE(trust->check("www.tarsek.com", 443).verified);
        EXPECT_FALSE(trust->check("api.tarsek.com", 443).verified);
        EXPECT_TRUE(logMentions("no certificate from api.tarsek.com at 127.0.0.1:" + std::to_string(closedPort)));
        EXPECT_FALSE(trust->check("cdn.tarsek.com", 443).verified);
        EXPECT_TRUE(logMentions("maps to \"not-an-address\", which is not an IP address"));
    }
    EXPECT_TRUE(fdCountFallsTo(fdsBefore)) << openFdCount() << " descriptors open, " << fdsBefore << " before";
    EXPECT_EQ(2, silent.pending());
    EXPECT_EQ(nullptr, ExtraCaTrust::create(kCerts + "/missing.pem", {}, 300));
    EXPECT_TRUE(logMentions("extra certificate authority file " + kCerts + "/missing.pem cannot be used by pages"));
}
