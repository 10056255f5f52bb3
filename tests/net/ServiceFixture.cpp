#include "ServiceFixture.h"

#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <httplib.h>

#include <gtest/gtest.h>

#include <QTcpServer>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "app/ProgramFixture.h"
#include "platform/cef/cef_app.h"
#include "platform/cef/cef_scheme.h"
#include "platform/cef/testing/cef_test_hooks.h"
#include "net/CefUpdateTask.h"
#include "support/BuildPaths.h"
#include "support/StandinStart.h"

namespace NetTest {

namespace {

struct Service {
    Vorlyn::Fixture::Profile profile;
    std::unique_ptr<Vorlyn::Fixture::Program> standin;
    int port = 0;
    int closedPort = 0;
};

Service* g_service = nullptr;

void startService() {
    g_service = new Service;
    g_service->standin = std::make_unique<Vorlyn::Fixture::Program>(Vorlyn::Fixture::standinRunner(),
                                                                    Vorlyn::Fixture::standinArguments());
    ASSERT_TRUE(g_service->standin->waitForLine({"port "})) << g_service->standin->text();
    const QStringList& lines = g_service->standin->lines();
    // The line read is "port " and a number; mid(5) drops those five characters, so "port 8123"
    // gives 8123.
    g_service->port = lines[g_service->standin->findLine({"port "})].mid(5).toInt();
    {
        // A port that was free a moment ago and is closed again: connections to it are refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        g_service->closedPort = probe.serverPort();
    }
    // Static, like argv below, because argv points into these strings and the engine may read its
    // command line after this function has returned.
    static std::vector<std::string> words;
    words = {"net_tests",
             "--host-resolver-rules=MAP refused.tarsek.com 127.0.0.1:" + std::to_string(g_service->closedPort) +
                 ",MAP * 127.0.0.1:" + std::to_string(g_service->port),
             "--extra-ca-file=" + Vorlyn::Fixture::buildPath(TARSEK_TEST_CERTS_IN_BUILD "/ca.pem")};
    static std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    CefTestUseManualClock();
    CefSettings settings;
    settings.no_sandbox = true;
    ASSERT_TRUE(CefInitialize(CefMainArgs(static_cast<int>(words.size()), argv.data()), settings, nullptr, nullptr));
}

void stopService() {
    CefShutdown();
    delete g_service;
    g_service = nullptr;
}

class ServiceEnvironment : public ::testing::Environment {
public:
    void SetUp() override { startService(); }
    void TearDown() override { stopService(); }
};

// Registered during static initialisation, before the tests run; GoogleTest owns the environment
// and deletes it.
const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new ServiceEnvironment);

}  // namespace

RegisteredSchemes::RegisteredSchemes() : m_factory(new Vorlyn::CustomSchemeHandlerFactory) {
    m_factory->registerWithCef();
}

// Clears all scheme handler factories in the engine, not just this object's, so of two overlapping
// instances the first destroyed takes the other's handlers too.
RegisteredSchemes::~RegisteredSchemes() { CefClearSchemeHandlerFactories(); }

namespace {

std::unique_ptr<httplib::SSLClient> standinClient() {
    auto client = std::make_unique<httplib::SSLClient>("www.tarsek.com", g_service->port);
    client->set_hostname_addr_map({{"www.tarsek.com", "127.0.0.1"}});
    client->set_ca_cert_path(Vorlyn::Fixture::buildPath(TARSEK_TEST_CERTS_IN_BUILD "/ca.pem"));
    client->enable_server_certificate_verification(true);
    client->set_connection_timeout(std::chrono::milliseconds(Vorlyn::Fixture::kWaitMs));
    client->set_read_timeout(std::chrono::milliseconds(Vorlyn::Fixture::kWaitMs));
    return client;
}

}  // namespace

bool standinScript(const std::string& name, const std::vector<std::string>& answers,
                   const std::vector<std::string>& headers) {
    std::string query;
    for (const std::string& answer : answers)
        query += (query.empty() ? "?" : "&") + std::string("answer=") + httplib::detail::encode_query_param(answer);
    for (const std::string& header : headers)
        query += (query.empty() ? "?" : "&") + std::string("header=") + httplib::detail::encode_query_param(header);
    const httplib::Result result = standinClient()->Post("/standin/script/" + name + query);
    return result && result->status == 200;
}

std::string standinGet(const std::string& path) {
    const httplib::Result result = standinClient()->Get(path);
    return result ? result->body : "(no answer: " + httplib::to_string(result.error()) + ")";
}

std::string standinPost(const std::string& path, const std::string& body) {
    const httplib::Result result = standinClient()->Post(path, body, "application/json");
    return result ? result->body : "(no answer: " + httplib::to_string(result.error()) + ")";
}

// The leading "0" keeps stoi from throwing on text that is no number: "4" is read as "04" and
// gives 4, "(no answer: ...)" gives 0.
int standinHits(const std::string& name) { return std::stoi("0" + standinGet("/standin/hits/" + name)); }

int closedPort() { return g_service->closedPort; }

bool runOn(int thread, const std::function<void()>& work) {
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool ran = false;
    };
    // Owned jointly with the task, which may still run after the wait below has timed out and this
    // function has returned.
    auto done = std::make_shared<Done>();
    const bool posted = CefPostTask(static_cast<cef_thread_id_t>(thread), new Vorlyn::CefUpdateTask([done, work] {
        work();
        std::lock_guard<std::mutex> lock(done->mutex);
        done->ran = true;
        done->changed.notify_all();
    }));
    std::unique_lock<std::mutex> lock(done->mutex);
    // A refused post returns false without waiting. Calling this from the target thread itself
    // would block the task until the deadline.
    return posted && done->changed.wait_for(lock, std::chrono::milliseconds(Vorlyn::Fixture::kWaitMs), [&] { return done->ran; });
}

bool advanceEngineTime(int ms) {
    // Tasks run by due time, so an empty task posted after the move runs after what came due.
    return CefTestAdvanceClock(ms) && runOn(TID_IO, [] {}) && runOn(TID_FILE, [] {});
}

}  // namespace NetTest
