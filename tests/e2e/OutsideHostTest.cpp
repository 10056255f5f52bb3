// A page that names a host outside the service in every way its markup and script can
// (pages/e2e-outside.html) reaches nothing of that host: not while it runs, where each load is
// refused before it leaves, and not as the client quits, while the page's process goes and the
// engine ends. The host stands for a loopback listener of the test's own, which sees every
// connection the client opens towards it (through the engine's proxy or straight) and whether its
// TLS hello names the host.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTime>
#include <QStringList>

#include <memory>
#include <mutex>
#include <thread>

#include "app/ProgramFixture.h"
#include "e2e/ProgramPaths.h"
#include "support/LoopbackListener.h"
#include "support/StandinStart.h"

using namespace Vorlyn;
using Fixture::Program;

namespace {

constexpr char kOutsideHost[] = "www.tarsekmirror.com";

// The listener the outside host is mapped to: each connection is recorded with the time it came
// and whether its first bytes name the host, then closed.
class OutsideWatch {
public:
    OutsideWatch() {
        m_listener = Fixture::listenOnLoopback(&m_port);
        if (m_listener >= 0 && pipe(m_stop) == 0)
            m_thread = std::thread([this] { run(); });
    }
    ~OutsideWatch() {
        if (m_thread.joinable()) {
            if (write(m_stop[1], "x", 1) < 0) {
            }
            m_thread.join();
            close(m_stop[0]);
            close(m_stop[1]);
        }
        if (m_listener >= 0)
            close(m_listener);
    }
    OutsideWatch(const OutsideWatch&) = delete;
    OutsideWatch& operator=(const OutsideWatch&) = delete;

    int port() const { return m_port; }
    // One line per connection; empty when none came.
    std::string connections() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_connections.join('\n').toStdString();
    }

private:
    void run() {
        pollfd watched[] = {{m_listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        for (;;) {
            if (poll(watched, 2, -1) < 0)
                continue;
            if (watched[1].revents)
                return;
            const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // A hello's first record comes at once; a second is time enough for a loaded machine.
            QByteArray hello;
            pollfd peer = {fd, POLLIN, 0};
            while (hello.size() < 4096 && !hello.contains(kOutsideHost) && poll(&peer, 1, 1000) > 0) {
                char bytes[4096];
                const ssize_t n = recv(fd, bytes, sizeof bytes, 0);
                if (n <= 0)
                    break;
                hello.append(bytes, int(n));
            }
            close(fd);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_connections << QStringLiteral("a connection at %1, %2 bytes first, %3")
                                 .arg(QTime::currentTime().toString("hh:mm:ss.zzz"))
                                 .arg(hello.size())
                                 .arg(hello.contains(kOutsideHost) ? "naming the host" : "not naming the host");
        }
    }

    int m_listener = -1;
    int m_port = 0;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QStringList m_connections;
};

TEST(OutsideHost, NothingReachesAHostOutsideTheServiceWhileThePageRunsOrAsTheClientQuits) {
    Fixture::Profile profile;
    Program standin(Fixture::standinRunner(), Fixture::standinArguments({"--start-page", "e2e-outside.html"}));
    ASSERT_TRUE(standin.waitForLine({"port "})) << standin.text();
    const int port = standin.lines()[standin.findLine({"port "})].mid(5).toInt();
    OutsideWatch watch;
    ASSERT_GT(watch.port(), 0);

    const QString rules = QStringLiteral("--host-resolver-rules=MAP %1 127.0.0.1:%2, MAP * 127.0.0.1:%3")
                              .arg(QLatin1String(kOutsideHost))
                              .arg(watch.port())
                              .arg(port);
    Program client(E2e::kObserved, {rules, E2e::kExtraCaOption});
    ASSERT_TRUE(client.waitForLine({"B:log ", " : JsConsole : ", "outside: done"}, E2e::kPageRunMs))
        << client.text() << "\n" << standin.text();
    // The page's own requests were refused before they left, each told to the page as a failure.
    for (const char* line : {"outside: fetch refused TypeError", "outside: fetch-keepalive refused TypeError",
                             "outside: fetch-post-keepalive refused TypeError", "outside: xhr status 0",
                             "outside: events refused", "outside: import refused TypeError",
                             "outside: worker import refused, events refused, fetch refused",
                             "outside: audio refused", "outside: image refused"})
        EXPECT_GE(client.findLine({"B:log ", " e2e-outside : ", line}), 0) << line << "\n" << client.text();
    EXPECT_GE(client.findLine({"B:log ", " e2e-outside : ", "outside: own-audio answered"}), 0) << client.text();
    EXPECT_GE(client.countLines({"B:log ", " : W RequestHandler : disallowedResourceLoad : ",
                                 "url = https-//www.tarsekmirror.com/standin/outside/"}),
              10)
        << client.text();
    EXPECT_EQ(watch.connections(), "") << "while the page ran\n" << client.text();

    Program killer(E2e::kProgram, {"--killAll"});
    EXPECT_EQ(killer.finish(), 0) << killer.text();
    EXPECT_EQ(client.finish(), 0) << client.text();
    // What the page sent at pagehide, which WebKit does not show, met a closed network.
    EXPECT_GE(profile.logText(QStringLiteral("cef_log.txt")).indexOf("pages' network closed"), 0);
    EXPECT_EQ(watch.connections(), "") << "as the client quit\n"
                                                  << client.text() << "\n"
                                                  << profile.logText(QStringLiteral("cef_log.txt")).toStdString();
}

}  // namespace
