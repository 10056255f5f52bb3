// A second start of the program handing its arguments to the running one, from exec to exit,
// beside a start in the GPU role (the engine's own entry, with no folders, logging, application
// object or peer); prints both and the ratio. The first instance runs in a throw-away profile
// with its hosts mapped to loopback, and is ended with --killAll afterwards.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RatioReporter.h"

extern char** environ;

namespace {

const std::string kProgram = TARSEK_MUSIC;

pid_t spawn(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{kProgram};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, kProgram.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Runs the program to its end; its exit code, or -1.
int run(const std::vector<std::string>& arguments) {
    const pid_t pid = spawn(arguments);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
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

bool logContains(const std::string& path, const std::string& text) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str().find(text) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir profile;
    const std::string home = profile.path().toStdString();
    const std::string runtime = home + "/run";
    mkdir(runtime.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("TMPDIR", runtime.c_str(), 1);

    const pid_t first = spawn({"--host-resolver-rules=MAP * 127.0.0.1:9"});
    const std::string log = home + "/.local/share/Tarsek Music/Logs/TarsekMusic-browser.log";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!logContains(log, " : CreateBrowser : ")) {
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
    if (second > 0 && gpu > 0)
        std::printf("second start handing over its arguments %.1f ms, GPU role start %.1f ms, ratio %.2f\n", second,
                    gpu, second / gpu);
    benchmark::Shutdown();

    const int killAll = run({"--killAll"});
    int status = 0;
    waitpid(first, &status, 0);
    return killAll == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
