// A quit of an idle client, and a start during it, as absolute times (no peer): tarsek-music on the
// stand-in's demo page without its steps, in a throw-away profile, its page loaded (its browser log
// has "finishedLoadingWebAppTimestamp") and nothing else under way, is asked to quit as a desktop
// session asks (SIGTERM: the same shutdown as a closed window's), and
//  - BM_QuitOfAnIdleClient: from the request to the process's end, during which it holds the
//    instance, so that a later start waits;
//  - BM_NextStartDuringAQuit: a start as soon as the client logged its shutdown's start, from the
//    request until that start has created its browser ("CreateBrowser" in a browser log of its own): what a person who closes
//    the window and starts the program again waits for.
// The starts and the end of the next start (a second start with --killAll) are not measured. Each
// wait has a limit; a client that does not end within it is killed with what it started, and the
// bench fails saying why.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProgramBench.h"
#include "RatioReporter.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kProgram = TARSEK_MUSIC;
const std::string kStandin = TARSEK_STANDIN;
constexpr auto kTimeLimit = std::chrono::seconds(60);

std::vector<std::string> g_engineSwitches;  // the host mapping and the trusted authority
std::string g_browserLog;

// A client whose page has loaded; pid -1, with the reason in `why`, when it did not load in time.
Child startIdleClient(std::string& why) {
    std::remove(g_browserLog.c_str());
    const auto start = Clock::now();
    Child client = spawnChild(kProgram, g_engineSwitches, false, true);
    if (client.pid < 0 || !waitForFileText(g_browserLog, " : finishedLoadingWebAppTimestamp : ", start + kTimeLimit)) {
        why = "tarsek-music did not load its page within 60 s";
        endChild(client);
    }
    return client;
}

// One quit of an idle client, with a next start at once when `nextStart`; the seconds measured, or
// -1 with the reason in `why`.
double quitOnce(bool nextStart, std::string& why) {
    Child client = startIdleClient(why);
    if (client.pid < 0)
        return -1;
    const auto asked = Clock::now();
    kill(client.pid, SIGTERM);
    const auto deadline = asked + kTimeLimit;
    Child next;
    // A start before the quit has begun is handed to the running client, as it should be: the next
    // start comes once the client has logged its shutdown's start. Its record must be its own: the
    // ending client goes on writing into the file it has open.
    if (nextStart && waitForFileText(g_browserLog, " : startShutdown : ", deadline)) {
        std::remove(g_browserLog.c_str());
        next = spawnChild(kProgram, g_engineSwitches, false, true);
    }
    int code = -1;
    bool ended = false;
    double seconds = -1;
    if (!nextStart) {
        ended = waitForExitUntil(client.pid, deadline, code);
        seconds = std::chrono::duration<double>(Clock::now() - asked).count();
    } else if (waitForFileText(g_browserLog, " : CreateBrowser : ", deadline)) {
        seconds = std::chrono::duration<double>(Clock::now() - asked).count();
        ended = waitForExitUntil(client.pid, deadline, code);
    } else {
        why = "the next start created no browser within 60 s";
    }
    if (!ended)
        endChild(client);
    if (why.empty() && (!ended || code != 0))
        why = "the quit did not end with 0 within 60 s";
    if (next.pid > 0) {
        const std::string nextEnd = endWithKillAll(kProgram, next, kTimeLimit);
        if (why.empty())
            why = nextEnd;
    }
    return why.empty() ? seconds : -1;
}

void measureQuits(benchmark::State& state, bool nextStart) {
    for (auto _ : state) {
        std::string why;
        const double seconds = quitOnce(nextStart, why);
        if (seconds < 0) {
            state.SkipWithError(why.c_str());
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_QuitOfAnIdleClient(benchmark::State& state) { measureQuits(state, false); }
BENCHMARK(BM_QuitOfAnIdleClient)->Unit(benchmark::kMillisecond)->Iterations(8)->UseManualTime();

void BM_NextStartDuringAQuit(benchmark::State& state) { measureQuits(state, true); }
BENCHMARK(BM_NextStartDuringAQuit)->Unit(benchmark::kMillisecond)->Iterations(8)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir profile;
    const std::string home = profile.path().toStdString();
    useThrowAwayProfile(home);
    g_browserLog = browserLogIn(home);

    Child standin = startStandin(kStandin, TARSEK_TEST_CERTS, kTimeLimit, g_engineSwitches,
                                 {"--unattended", "--demo-steps", "none"});
    if (standin.pid < 0) {
        std::fprintf(stderr, "bench_quit: the stand-in did not start\n");
        return 1;
    }
    // The first start chooses locale and domain and makes the profile's store: not measured.
    std::string why;
    Child first = startIdleClient(why);
    if (first.pid >= 0)
        why = endWithKillAll(kProgram, first, kTimeLimit);
    if (!why.empty()) {
        std::fprintf(stderr, "bench_quit: the first start: %s\n", why.c_str());
        endChild(standin);
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("an idle client's quit %.1f ms; a start during it until its browser %.1f ms (absolute, no peer)\n",
                reporter.time("BM_QuitOfAnIdleClient/iterations:8/manual_time"),
                reporter.time("BM_NextStartDuringAQuit/iterations:8/manual_time"));
    benchmark::Shutdown();
    kill(standin.pid, SIGTERM);
    waitForExit(standin.pid);
    return reporter.failed("bench_quit") ? 1 : 0;
}
