#pragma once
// The console output of Google Benchmark that also keeps what each benchmark measured, so that a
// bench's main can print how the program's code compares with the reference it runs beside, and
// the line of each measure that bench/run.sh gathers into its closing table.
// Used on the thread that runs the benchmarks. A benchmark that did not run, or failed, reads as 0:
// nothing to compare; a failure is kept with its reason for the bench's end (failed()).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// The middle of `values` (the upper one of an even count); 0 for none. A loaded machine's outliers
// move a mean, not this.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The times of each iteration's run of a bench's own code and of its peer, in milliseconds.
struct Turns {
    std::vector<double> oursMs, peerMs;
};

// Times `ours` and `peer` in turn in each iteration and keeps both medians, as the counters
// "ours_median_ms" and "peer_median_ms": a loaded machine moves runs taken one after the other by
// more than the differences measured here. Each iteration's manual time is ours (for a benchmark
// that uses it). Answers every iteration's times.
template <class Ours, class Peer>
Turns alternate(benchmark::State& state, Ours ours, Peer peer) {
    using Clock = std::chrono::steady_clock;
    Turns turns;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        ours();
        const Clock::time_point middle = Clock::now();
        peer();
        const Clock::time_point end = Clock::now();
        turns.oursMs.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
        turns.peerMs.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    state.counters["ours_median_ms"] = median(turns.oursMs);
    state.counters["peer_median_ms"] = median(turns.peerMs);
    return turns;
}

// Prints "ratio <measure> <ratio> goal <op><goal> met" (or "NOT MET") on its own line, the form
// bench/run.sh collects: `op` is one of ">=", ">", "<=", "<". A ratio that could not be measured
// (not a positive finite number) prints as nan and is not met.
inline void printRatio(const std::string& measure, double ratio, const char* op, double goal) {
    const bool measured = std::isfinite(ratio) && ratio > 0;
    bool met = false;
    if (measured) {
        if (std::strcmp(op, ">=") == 0) met = ratio >= goal;
        else if (std::strcmp(op, ">") == 0) met = ratio > goal;
        else if (std::strcmp(op, "<=") == 0) met = ratio <= goal;
        else if (std::strcmp(op, "<") == 0) met = ratio < goal;
    }
    char value[32] = "nan";
    if (measured) std::snprintf(value, sizeof value, "%.3g", ratio);
    std::printf("ratio %s %s goal %s%.3g%s %s\n", measure.c_str(), value, op, goal,
                std::floor(goal) == goal ? ".0" : "", met ? "met" : "NOT MET");
    std::fflush(stdout);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                m_failures.push_back(run.benchmark_name() + ": " + run.error_message);
                continue;
            }
            Measured& measured = m_measured[run.benchmark_name()];
            measured.time = run.GetAdjustedRealTime();
            measured.cpuTime = run.GetAdjustedCPUTime();
            for (const auto& counter : run.counters)
                measured.counters[counter.first] = counter.second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Real time of one iteration, in the benchmark's unit.
    double time(const std::string& benchmark) const {
        const auto it = m_measured.find(benchmark);
        return it == m_measured.end() ? 0 : it->second.time;
    }

    // CPU time of one iteration (the benchmark's thread), in the benchmark's unit.
    double cpuTime(const std::string& benchmark) const {
        const auto it = m_measured.find(benchmark);
        return it == m_measured.end() ? 0 : it->second.cpuTime;
    }

    // A counter's value, e.g. "items_per_second" after SetItemsProcessed.
    double counter(const std::string& benchmark, const std::string& name) const {
        const auto it = m_measured.find(benchmark);
        if (it == m_measured.end())
            return 0;
        const auto value = it->second.counters.find(name);
        return value == it->second.counters.end() ? 0 : value->second;
    }

    // Whether a benchmark failed; each failure is said on standard error first, one line each,
    // "<bench>: <benchmark>: <why>", so that the bench can end with a failing status.
    bool failed(const char* bench) const {
        for (const std::string& failure : m_failures)
            std::fprintf(stderr, "%s: %s\n", bench, failure.c_str());
        return !m_failures.empty();
    }

private:
    struct Measured {
        double time = 0;
        double cpuTime = 0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Measured> m_measured;
    std::vector<std::string> m_failures;
};
