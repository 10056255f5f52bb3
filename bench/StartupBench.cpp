// A second start of the program handing its arguments to the running one, from exec to exit, and
// a start in the GPU role (the engine's own entry, with no folders, logging, application object or
// peer), as absolute times: a start in another role of the same program is no peer of the second
// start, so no ratio is printed. The first instance runs in a throw-away profile with its hosts
// mapped to loopback, and is ended with --killAll afterwards.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ProgramBench.h"
#include "RatioReporter.h"

namespace {

const std::string kProgram = TARSEK_MUSIC;

// Runs the program to its end; its exit code, or -1.
int run(const std::vector<std::string>& arguments) {
    return waitForExit(spawnChild(kProgram, arguments).pid);
}

void BM_SecondStartHandsOverItsArguments(benchmark::State& state) {
    for (auto _ : state)
        if (run({"a second start", "--play"}) != 0)
            state.SkipWithError("the second start failed");
}
BENCHMARK(BM_SecondStartHandsOverItsArguments)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_GpuRoleStart(benchmark::State& state) {
    for (auto _ : state)
        if (run({"--type=gpu"}) != 0)
            state.SkipWithError("the GPU role failed");
}
BENCHMARK(BM_GpuRoleStart)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir profile;
    const std::string home = profile.path().toStdString();
    useThrowAwayProfile(home);

    const pid_t first = spawnChild(kProgram, {"--host-resolver-rules=MAP * 127.0.0.1:9"}).pid;
    const std::string log = browserLogIn(home);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fileContains(log, " : CreateBrowser : ")) {
        if (first < 0 || std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "the first instance did not start within 30 s\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double second = reporter.time("BM_SecondStartHandsOverItsArguments/min_time:3.000/real_time");
    const double gpu = reporter.time("BM_GpuRoleStart/min_time:3.000/real_time");
    std::printf("second start handing over its arguments %.1f ms; GPU role start %.1f ms (absolute, no peer)\n",
                second, gpu);
    benchmark::Shutdown();

    const int killAll = run({"--killAll"});
    return killAll == 0 && waitForExit(first) == 0 ? 0 : 1;
}
