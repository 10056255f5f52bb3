// How fast the memory bound catches a page that grows its web process by 1 GiB a second, the
// fastest growth the engine's watch answers for: the page keeps fresh typed arrays, each page of
// them written so that it is resident, paced by its clock, in tasks of at most 20 ms. What ends it
// is WebKit at its limit, when it measures in time, or the engine's watch past its ceiling above
// that limit, both as the engine configures them on this machine.
//
// The bench reads what the engine's watch reads of the web process (its own resident memory and
// swap, /proc/<pid>/status) every half millisecond from a thread of its own. From those readings,
// interpolated between the two around each moment, it takes when the process passed a quarter and
// half of the limit (its growth), the limit and the ceiling, and the most it held. The end is the
// earlier of the client's OnRenderProcessTerminated and the process's memory gone (the engine
// tells the client as it ends the process, before the kernel has taken all of it). The error of a
// moment is the gap between the readings around it, printed as the widest seen. Each run loads a
// new web process; BENCH_RUNS runs (10 unless set), then the median and the worst of each
// measure, with the machine's load average, which moves them. A machine that cannot give a
// process fresh memory that fast shows it in the growth printed.
//
// A process nothing ends is ended here once it holds a GiB past its ceiling, or after two
// minutes, so that a failing bound cannot take the machine's memory; the run then fails.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "EngineBench.h"
#include "cef/engine/browser/MemoryLimits.h"
#include "cef/engine/runtime/ProcessFacts.h"
#include "platform/cef/cef_runnable.h"
#include "platform/cef/testing/cef_test_hooks.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultRuns = 10;
constexpr int64_t kMiB = int64_t(1) << 20;
// What the page keeps per step, and how long the bench waits for a load, for a web process's end
// and for the client to be told of it.
constexpr int kStepMiB = 4;
constexpr auto kGiveUp = std::chrono::seconds(120);
constexpr auto kReadEvery = std::chrono::microseconds(500);

// The page: grow() keeps typed arrays from then on, as fast as 1 GiB a second allows, each task
// for at most 20 ms (a page that answers between them, as a busy one does).
const std::string kPage =
    "data:text/html,<p>growing</p><script>var kept = [], step = " + std::to_string(kStepMiB * kMiB) +
    ", perMs = " + std::to_string(cef_engine::kMaxGrowthBytesPerSecond / 1000) +
    ", made = 0, start = 0;\n"
    "function keep() { var now = performance.now(); while (made < (now - start) * perMs && "
    "performance.now() - now < 20) { var a = new Uint8Array(step); "
    "for (var i = 0; i < step; i += 4096) a[i] = 1; kept.push(a); made += step; } setTimeout(keep, 0); }\n"
    "function grow() { start = performance.now(); keep(); }</script>";

// TID_UI: the page's web process once loaded; the moment and status of the client's news of its end.
std::atomic<long> g_webProcess{0};
Signal g_terminated;
Clock::time_point g_toldAt;
int g_toldStatus = -1;

class Client : public BenchBrowserClient, public CefRequestHandler {
public:
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    void OnLoadEnd(CefRefPtr<CefBrowser> loadedBrowser, CefRefPtr<CefFrame> frame, int status) override {
        g_webProcess = CefTestRendererPid(loadedBrowser);
        BenchBrowserClient::OnLoadEnd(loadedBrowser, frame, status);
    }
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, TerminationStatus status) override {
        g_toldAt = Clock::now();
        g_toldStatus = status;
        g_terminated.notify();
    }
    IMPLEMENT_REFCOUNTING(Client);
};

class App : public EngineBenchApp<Client> {
public:
    App() : EngineBenchApp(kPage) {}
    IMPLEMENT_REFCOUNTING(App);
};

struct Reading {
    Clock::time_point at;
    int64_t bytes;
};

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// What one run measured; times in ms, memory in MiB. A moment the process never reached is NaN.
struct Run {
    double rateGBps = 0;
    double limitToEnd = 0, ceilingToEnd = 0;
    double peakOverLimit = 0;
    double widestGap = 0;
};

// Reads `pid` until it is gone; false (and the process ended here) when it grew a GiB past
// `ceiling` or outlived kGiveUp.
bool readUntilGone(long pid, int64_t ceiling, std::vector<Reading>& readings) {
    const Clock::time_point deadline = Clock::now() + kGiveUp;
    for (;;) {
        const Reading r{Clock::now(), cef_engine::anonymousBytes(pid)};
        readings.push_back(r);
        if (r.bytes < 0) return true;
        if (r.bytes > ceiling + 1024 * kMiB || r.at > deadline) {
            kill(static_cast<pid_t>(pid), SIGKILL);
            return false;
        }
        std::this_thread::sleep_for(kReadEvery);
    }
}

// When the readings first passed `bytes`, interpolated between the readings around it; widens `gap`
// to theirs. Clock::time_point{} when they never did.
Clock::time_point passed(const std::vector<Reading>& readings, int64_t bytes, double& gap) {
    for (size_t i = 1; i < readings.size(); ++i) {
        const Reading& before = readings[i - 1];
        const Reading& after = readings[i];
        if (after.bytes <= bytes) continue;
        gap = std::max(gap, msBetween(before.at, after.at));
        const double share = before.bytes >= bytes ? 0 : double(bytes - before.bytes) / double(after.bytes - before.bytes);
        return before.at + std::chrono::duration_cast<Clock::duration>((after.at - before.at) * share);
    }
    return {};
}

// Run `run` of a page whose load is the `loads`th.
bool measure(int run, long loads, int64_t limit, int64_t ceiling, Run& out) {
    if (!BenchBrowserClient::loaded.waitFor(loads, kGiveUp)) {
        std::fprintf(stderr, "bench_memory_catch: the page did not load within two minutes\n");
        return false;
    }
    const long pid = g_webProcess;
    const long told = g_terminated.counted();
    CefPostTask(TID_UI, NewCefRunnableFunction([] {
                    BenchBrowserClient::browser->GetMainFrame()->ExecuteJavaScript("grow()", kPage, 0);
                }));
    std::vector<Reading> readings;
    readings.reserve(size_t(kGiveUp / kReadEvery));
    if (!readUntilGone(pid, ceiling, readings)) {
        std::fprintf(stderr, "bench_memory_catch: the web process was not ended at %lld MiB\n",
                     static_cast<long long>(readings.back().bytes / kMiB));
        return false;
    }
    if (!g_terminated.waitFor(told + 1, kGiveUp) || g_toldStatus != TS_PROCESS_OOM) {
        std::fprintf(stderr, "bench_memory_catch: the client was not told of an end past the limit (status %d)\n",
                     g_toldStatus);
        return false;
    }
    const Clock::time_point quarter = passed(readings, limit / 4, out.widestGap);
    const Clock::time_point half = passed(readings, limit / 2, out.widestGap);
    const Clock::time_point atLimit = passed(readings, limit, out.widestGap);
    const Clock::time_point atCeiling = passed(readings, ceiling, out.widestGap);
    // The engine tells the client as it ends the process, which may be before the kernel has taken
    // its memory: the end is the earlier of the two.
    const Reading& gone = readings.back();
    out.widestGap = std::max(out.widestGap, msBetween(readings[readings.size() - 2].at, gone.at));
    const Clock::time_point end = std::min(gone.at, g_toldAt);
    auto since = [end](Clock::time_point at) { return at == Clock::time_point{} ? NAN : msBetween(at, end); };
    int64_t peak = 0;
    for (const Reading& r : readings) peak = std::max(peak, r.bytes);
    out.rateGBps = double(limit / 2 - limit / 4) / 1e9 / (msBetween(quarter, half) / 1000);
    out.limitToEnd = since(atLimit);
    out.ceilingToEnd = since(atCeiling);
    out.peakOverLimit = double(peak - limit) / kMiB;
    std::printf("run %2d: %.2f GB/s; ended %7.1f ms past the limit, %6.1f ms past the ceiling; peak %6.1f MiB over "
                "the limit; readings %.2f ms apart at most\n",
                run, out.rateGBps, out.limitToEnd, out.ceilingToEnd, out.peakOverLimit, out.widestGap);
    std::fflush(stdout);
    return true;
}

double loadAverage() {
    double load = 0;
    return getloadavg(&load, 1) == 1 ? load : -1;
}

// The median and the worst (the largest, or the least where `leastIsWorst`) of the runs that
// reached the moment measured.
void summary(const std::vector<Run>& runs, const char* what, double Run::*field, bool leastIsWorst = false) {
    std::vector<double> values;
    for (const Run& r : runs)
        if (!std::isnan(r.*field)) values.push_back(r.*field);
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    if (n == 0) {
        std::printf("%-46s none of %zu runs\n", what, runs.size());
        return;
    }
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    std::printf("%-46s median %8.2f  worst %8.2f  (%zu of %zu runs)\n", what, median,
                leastIsWorst ? values.front() : values.back(), n, runs.size());
}

}  // namespace

CefRefPtr<CefApp> benchRendererApp(int, char**) { return new App; }

int benchMain(int argc, char** argv) {
    const char* asked = std::getenv("BENCH_RUNS");
    const int runs = asked && std::atoi(asked) > 0 ? std::atoi(asked) : kDefaultRuns;
    bool failed = false;
    return runEngineBench(argc, argv, new App, {}, [runs, &failed] {
        const cef_engine::MemoryLimits limits = cef_engine::memoryLimitsFromCommandLine();
        const int64_t limit = int64_t(limits.webMiB) * kMiB;
        const int64_t ceiling = limits.webCeilingBytes();
        const double loadBefore = loadAverage();
        std::printf("web process limit %lld MiB, ceiling %lld MiB; page growing %.2f GB/s; load average %.1f\n",
                    static_cast<long long>(limit / kMiB), static_cast<long long>(ceiling / kMiB),
                    double(cef_engine::kMaxGrowthBytesPerSecond) / 1e9, loadBefore);
        std::vector<Run> measured;
        long loads = 1;
        for (int run = 1; run <= runs; ++run) {
            Run r;
            failed = !measure(run, loads, limit, ceiling, r);
            if (failed) break;
            measured.push_back(r);
            loads = BenchBrowserClient::loaded.counted() + 1;
            if (run < runs)
                CefPostTask(TID_UI, NewCefRunnableFunction(
                                        [] { BenchBrowserClient::browser->GetMainFrame()->LoadURL(kPage); }));
        }
        CefPostTask(TID_UI, NewCefRunnableFunction([] {
                        if (BenchBrowserClient::browser) BenchBrowserClient::browser->GetHost()->CloseBrowser(true);
                    }));
        if (measured.empty()) return;
        std::printf("\n%zu runs, load average %.1f before, %.1f after\n", measured.size(), loadBefore, loadAverage());
        summary(measured, "growth from a quarter to half the limit, GB/s", &Run::rateGBps, true);
        summary(measured, "end after the limit was passed, ms", &Run::limitToEnd);
        summary(measured, "end after the ceiling was passed, ms", &Run::ceilingToEnd);
        summary(measured, "peak over the limit, MiB", &Run::peakOverLimit);
        summary(measured, "widest gap between readings, ms", &Run::widestGap);
    }) || failed;
}
