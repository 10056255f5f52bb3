// A stream manifest as the player fetches it, "fenx://getHLSManifest/..." from the renderer (the
// message to the browser, its "fenx" handler's signed POST to the stand-in's manifest service, the
// reply parsed and served back), beside the same signed POST sent from the browser's IO thread with
// URLRequest, in one run against one stand-in. The scheme hop lies on the road to the first audio;
// prints both latencies and their ratio (scheme / direct).
//
// This executable is the engine's browser; its renderer runs in WebKit's web process with this
// program's module. The browser holds the test build's throw-away device credentials in a
// throw-away profile.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EngineBench.h"
#include "ProgramBench.h"
#include "RatioReporter.h"
#include "app/CustomSchemeHandlerFactory.h"
#include "ipc/Internationalization.h"
#include "net/DeviceCredentials.h"
#include "net/FenxSchemeResourceHandler.h"
#include "net/NoRetryPolicy.h"
#include "net/URLRequestUtil.h"
#include "platform/cef/cef_runnable.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kCustomer[] = "C7";
const char kContent[] = "B00TONE";
const char kBitRate[] = "256";
const char kFetch[] = "FetchManifest";
const char kFetched[] = "ManifestFetched";

// The last outcome of either road: the seconds a fetch took and its status (0: an engine error).
Signal g_outcomes;
double g_seconds = 0;
int g_status = 0;

void report(double seconds, int status) {
    {
        std::lock_guard<std::mutex> lock(g_outcomes.mutex);
        g_seconds = seconds;
        g_status = status;
    }
    g_outcomes.notify();
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// --- the renderer: a "fenx" fetch per message, timed where it is made, its outcome sent back ---

class FenxFetch : public CefURLRequestClient {
public:
    explicit FenxFetch(CefRefPtr<CefBrowser> browser) : m_browser(browser), m_start(Clock::now()) {}
    void OnRequestComplete(CefRefPtr<CefURLRequest> request) override {
        const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
        CefRefPtr<CefResponse> response = request->GetResponse();
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kFetched);
        message->GetArgumentList()->SetDouble(0, seconds);
        message->GetArgumentList()->SetInt(1, response && m_received > 0 ? response->GetStatus() : 0);
        m_browser->SendProcessMessage(PID_BROWSER, message);
    }
    void OnUploadProgress(CefRefPtr<CefURLRequest>, int64, int64) override {}
    void OnDownloadProgress(CefRefPtr<CefURLRequest>, int64, int64) override {}
    void OnDownloadData(CefRefPtr<CefURLRequest>, const void*, size_t length) override { m_received += length; }
    bool GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                            CefRefPtr<CefAuthCallback>) override {
        return false;
    }

private:
    CefRefPtr<CefBrowser> m_browser;
    const Clock::time_point m_start;
    size_t m_received = 0;
    IMPLEMENT_REFCOUNTING(FenxFetch);
};

// --- the browser: the page's client and the direct POST ---

class Client : public BenchBrowserClient {
public:
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) override {
        if (message->GetName() != kFetched)
            return false;
        report(message->GetArgumentList()->GetDouble(0), message->GetArgumentList()->GetInt(1));
        return true;
    }
    IMPLEMENT_REFCOUNTING(Client);
};

class DirectPost : public Vorlyn::URLRequestClient {
public:
    DirectPost() : m_start(Clock::now()) {}
    void OnRequestComplete(CefRefPtr<Vorlyn::URLRequest> request, const std::vector<char>& data) override {
        CefRefPtr<CefResponse> response = request->getResponse();
        done(response && !data.empty() ? response->GetStatus() : 0);
    }
    void OnRequestError(CefRefPtr<Vorlyn::URLRequest>, cef_errorcode_t, Vorlyn::HTTPStatus::Code status,
                        const std::vector<char>&) override {
        done(static_cast<int>(status));
    }

private:
    void done(int status) { report(std::chrono::duration<double>(Clock::now() - m_start).count(), status); }
    const Clock::time_point m_start;
    IMPLEMENT_REFCOUNTING(DirectPost);
};

// The IO thread's request in flight; the engine reports on that thread, where it is replaced.
CefRefPtr<Vorlyn::URLRequest> g_direct;

void releaseDirect() { g_direct = nullptr; }

void postDirectly() {
    // Timed from before the request is built and signed, as the handler's own is.
    CefRefPtr<DirectPost> client = new DirectPost;
    g_direct = Vorlyn::createURLRequest(
        Vorlyn::FenxSchemeResourceHandler::createManifestRequest(kCustomer, kContent, kBitRate), client,
        new Vorlyn::NoRetryPolicy);
}

class App : public EngineBenchApp<Client> {
public:
    App() : EngineBenchApp<Client>("data:text/html,manifests") {}
    void OnRegisterCustomSchemes(CefRefPtr<CefSchemeRegistrar> registrar) override {
        for (const CefString& scheme : m_factory->getSchemeNames())
            registrar->AddCustomScheme(scheme, false, false, false);
    }
    void OnContextInitialized() override {
        // The service domain the program chooses at start; the manifest service lives on it.
        Vorlyn::Internationalization::instance().changeDomain(L"www.tarsek.com");
        m_factory->registerWithCef();
        EngineBenchApp<Client>::OnContextInitialized();
    }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId,
                                  CefRefPtr<CefProcessMessage> message) override {
        if (message->GetName() != kFetch)
            return false;
        const std::string url = std::string("fenx://getHLSManifest/") + kCustomer + "/" + kContent + "/" + kBitRate;
        m_fetch = CefURLRequest::Create(Vorlyn::createCefRequest(url, 0, "GET"), new FenxFetch(browser));
        return true;
    }

private:
    CefRefPtr<Vorlyn::CustomSchemeHandlerFactory> m_factory = new Vorlyn::CustomSchemeHandlerFactory;
    CefRefPtr<CefURLRequest> m_fetch;
    IMPLEMENT_REFCOUNTING(App);
};

// --- the benchmarks, on a thread beside the browser's UI loop ---

// Starts one fetch and waits for its outcome; false (with the error set) unless it was a 200.
template <class Start>
bool timeOne(benchmark::State& state, long& expected, Start start) {
    start();
    g_outcomes.waitFor(++expected);
    std::lock_guard<std::mutex> lock(g_outcomes.mutex);
    if (g_status != 200) {
        state.SkipWithError(("the manifest did not come: status " + std::to_string(g_status)).c_str());
        return false;
    }
    state.SetIterationTime(g_seconds);
    return true;
}

void BM_FenxSchemeFromRenderer(benchmark::State& state) {
    long expected = g_outcomes.counted();
    for (auto _ : state) {
        if (!timeOne(state, expected, [] { BenchBrowserClient::browser->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create(kFetch)); }))
            break;
    }
}
BENCHMARK(BM_FenxSchemeFromRenderer)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseManualTime();

void BM_SignedPostFromBrowser(benchmark::State& state) {
    long expected = g_outcomes.counted();
    for (auto _ : state) {
        if (!timeOne(state, expected, [] { CefPostTask(TID_IO, NewCefRunnableFunction(&postDirectly)); }))
            break;
    }
}
BENCHMARK(BM_SignedPostFromBrowser)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseManualTime();

}  // namespace

CefRefPtr<CefApp> benchRendererApp(int, char**) { return new App; }

int benchMain(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);

    QTemporaryDir profile;
    useThrowAwayProfile(profile.path().toStdString());
    Vorlyn::DeviceCredentials::saveCredentials(fileText(TARSEK_TEST_CERTS "/device.token"),
                                               fileText(TARSEK_TEST_CERTS "/signing.key"));

    std::vector<std::string> switches;
    const Child standin = startStandin(TARSEK_STANDIN, TARSEK_TEST_CERTS, std::chrono::seconds(60), switches);
    if (standin.pid < 0) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    std::vector<std::string> words(argv, argv + argc);
    words.insert(words.end(), switches.begin(), switches.end());
    std::vector<char*> engineArgv;
    for (std::string& word : words)
        engineArgv.push_back(word.data());
    engineArgv.push_back(nullptr);

    RatioReporter reporter;
    const int code = runEngineBench(static_cast<int>(words.size()), engineArgv.data(), new App, {}, [&reporter] {
        BenchBrowserClient::loaded.waitFor(1);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        CefPostTask(TID_IO, NewCefRunnableFunction(&releaseDirect));
        BenchBrowserClient::browser->GetHost()->CloseBrowser(true);
    });
    const double scheme = reporter.time("BM_FenxSchemeFromRenderer/min_time:3.000/manual_time");
    const double direct = reporter.time("BM_SignedPostFromBrowser/min_time:3.000/manual_time");
    if (scheme > 0 && direct > 0)
        std::printf("manifest through the fenx scheme from the renderer %.2f ms, the same signed POST from the "
                    "browser %.2f ms, ratio %.2f\n",
                    scheme, direct, scheme / direct);
    benchmark::Shutdown();
    Vorlyn::DeviceCredentials::clearCredentials();
    kill(standin.pid, SIGTERM);
    waitForExit(standin.pid);
    return code;
}
