// From exec to the web application's page loaded: tarsek-music on the stand-in's demo page (until
// its browser log has "finishedLoadingWebAppTimestamp") beside the engine layer alone, a small
// application of the engine that loads the same page from the same stand-in (until its load handler
// sees the main frame's load end), answering the page's script dialogs as the program does. Both
// map the service hosts to the stand-in and trust the test authority. The program runs in one
// throw-away profile, warmed by one untimed start, and is ended with --killAll after each measured
// start (its live browser log is removed before each start, so only that start's record counts);
// the driver waits on the log's growth, reading only what was added. The stand-in is told that
// nobody is at the window, so the demo pops up no menu, which only a person closes and which holds
// the program's end. Each wait has a limit; a start that does not end within it is killed with
// what it started, and the bench fails saying why. Prints both and the time ratio (program /
// engine) against its goal of at most 1.3.
//
// With --engine-app this executable is that application; its renderer runs in WebKit's web process
// with this program's module.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "EngineBench.h"
#include "ProgramBench.h"
#include "RatioReporter.h"
#include "app/JSDialogHandler.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kProgram = TARSEK_MUSIC;
const std::string kStandin = TARSEK_STANDIN;
const std::string kStartPage = "https://www.tarsek.com/gp/tonvik/cloud/mp3/webapp";
const char kEngineApp[] = "--engine-app";
constexpr auto kTimeLimit = std::chrono::seconds(60);

std::vector<std::string> g_engineSwitches;  // the host mapping and the trusted authority
std::string g_browserLog;
std::string g_self;

// --- the engine application ---

class PageClient : public CefClient, public CefLoadHandler {
public:
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    // The page's alert, confirmation and prompt come before its load ends: answered at once, as the
    // program answers them, not left to the engine's own dialog, which waits for a person.
    CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return m_dialogs; }
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int status) override {
        if (!frame->IsMain())
            return;
        std::printf("loadend %d\n", status);
        std::fflush(stdout);
        CefQuitMessageLoop();
    }
    void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, ErrorCode code, const CefString&,
                     const CefString&) override {
        if (!frame->IsMain())
            return;
        std::printf("loaderror %d\n", int(code));
        std::fflush(stdout);
        CefQuitMessageLoop();
    }

private:
    CefRefPtr<CefJSDialogHandler> m_dialogs = new Vorlyn::JSDialogHandler;
    IMPLEMENT_REFCOUNTING(PageClient);
};

class PageApp : public EngineBenchApp<PageClient> {
public:
    PageApp() : EngineBenchApp<PageClient>(kStartPage) {}

private:
    IMPLEMENT_REFCOUNTING(PageApp);
};

// --- the driver ---

// One start of the program until its page has loaded; the seconds it took, or -1 with the reason in
// `why`. It is ended afterwards, outside the measured time, by a second start with --killAll, or
// by a kill when that does not end it within the limit.
double startProgram(std::string& why) {
    // The previous start's file would answer at once; this start writes a new one.
    std::remove(g_browserLog.c_str());
    const auto start = Clock::now();
    Child program = spawnChild(kProgram, g_engineSwitches, false, true);
    if (program.pid < 0) {
        why = "tarsek-music did not start";
        return -1;
    }
    const bool loaded = waitForFileText(g_browserLog, " : finishedLoadingWebAppTimestamp : ", start + kTimeLimit);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string ended = endWithKillAll(kProgram, program, kTimeLimit);
    if (!loaded)
        why = "tarsek-music did not log the web application loaded within " + std::to_string(kTimeLimit.count()) + " s";
    else
        why = ended;
    return why.empty() ? seconds : -1;
}

void BM_ProgramUntilWebAppLoaded(benchmark::State& state) {
    for (auto _ : state) {
        std::string why;
        const double seconds = startProgram(why);
        if (seconds < 0) {
            state.SkipWithError(why.c_str());
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_ProgramUntilWebAppLoaded)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseManualTime();

void BM_EngineAppUntilPageLoaded(benchmark::State& state) {
    std::vector<std::string> arguments{kEngineApp};
    arguments.insert(arguments.end(), g_engineSwitches.begin(), g_engineSwitches.end());
    for (auto _ : state) {
        const auto start = Clock::now();
        Child app = spawnChild(g_self, arguments, true, true);
        std::string line;
        const bool loaded = readUntil(app, "loadend ", kTimeLimit, &line);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        close(app.output);
        int code = -1;
        const bool ended = waitForExitUntil(app.pid, Clock::now() + kTimeLimit, code);
        if (!ended)
            endChild(app);
        const std::string why = !loaded              ? "the engine application did not load the page"
                                : line != "loadend 200" ? "the engine application's load ended with " + line
                                : !ended              ? "the engine application did not end"
                                : code != 0           ? "the engine application exited with " + std::to_string(code)
                                                      : "";
        if (!why.empty()) {
            state.SkipWithError(why.c_str());
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_EngineAppUntilPageLoaded)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseManualTime();

}  // namespace

CefRefPtr<CefApp> benchRendererApp(int, char**) { return new PageApp; }

int benchMain(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // The engine application.
        if (std::strcmp(argv[i], kEngineApp) == 0)
            return runEngineBench(argc, argv, new PageApp);
    }
    g_self = "/proc/self/exe";
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length > 0)
        g_self.assign(self, size_t(length));

    QTemporaryDir profile;
    const std::string home = profile.path().toStdString();
    useThrowAwayProfile(home);
    setenv("LANG", "en_US.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("VORLYN_START");
    g_browserLog = browserLogIn(home);

    Child standin = startStandin(kStandin, TARSEK_TEST_CERTS, kTimeLimit, g_engineSwitches, {"--unattended"});
    if (standin.pid < 0) {
        std::fprintf(stderr, "bench_demo_page: the stand-in did not start\n");
        return 1;
    }
    // The first start chooses locale and domain and makes the profile's store: not measured.
    std::string why;
    if (startProgram(why) < 0) {
        std::fprintf(stderr, "bench_demo_page: the first start: %s\n", why.c_str());
        endChild(standin);
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double program = reporter.time("BM_ProgramUntilWebAppLoaded/min_time:5.000/manual_time");
    const double engine = reporter.time("BM_EngineAppUntilPageLoaded/min_time:5.000/manual_time");
    std::printf("tarsek-music until the web application loaded %.1f ms, the engine application %.1f ms\n", program,
                engine);
    printRatio("demo-page-start-to-load", program / engine, "<=", 1.3);
    benchmark::Shutdown();
    kill(standin.pid, SIGTERM);
    waitForExit(standin.pid);
    return reporter.failed("bench_demo_page") ? 1 : 0;
}
