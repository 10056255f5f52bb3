// 100,000 small values put into and read back from leveldb through the program's environment,
// beside the same through leveldb's own default environment, both with uncompressed tables; the
// two alternate within each iteration, so a load that comes and goes on the machine falls on
// both. Prints how fast ours is relative to leveldb's (1.0: as fast), and the ratio of the whole
// process's CPU time (background compaction included) against its goal of at least 0.95; each
// figure the median of its iterations.
// Puts start from an empty database and include closing it (so the flushes and compactions they
// cause are counted); gets read every key in a shuffled order from a database reopened from disk.

#include <benchmark/benchmark.h>

#include <leveldb/db.h>
#include <leveldb/env.h>
#include <leveldb/options.h>

#include <QTemporaryDir>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "storage/VorlynEnv.h"

namespace {

constexpr int kValues = 100000;

std::unique_ptr<leveldb::DB> open(leveldb::Env* env, const std::string& folder) {
    leveldb::Options options;
    options.create_if_missing = true;
    options.env = env;
    options.compression = leveldb::kNoCompression;
    leveldb::DB* db = nullptr;
    if (!leveldb::DB::Open(options, folder, &db).ok())
        return nullptr;
    return std::unique_ptr<leveldb::DB>(db);
}

// Keys like the program's storage keys, values the size of a small serialised object.
const std::vector<std::string>& keys() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> k;
        for (int i = 0; i < kValues; ++i)
            k.push_back("C1.bench.item." + std::to_string(i));
        return k;
    }();
    return list;
}

std::string valueOf(int i) {
    std::string value = "22 serialization::archive 18 ";
    value += std::to_string(i * 7919);
    value.resize(64, 'v');
    return value;
}

void putAll(leveldb::DB& db) {
    leveldb::WriteOptions options;
    options.sync = false;
    for (int i = 0; i < kValues; ++i)
        db.Put(options, keys()[i], valueOf(i));
}

// The process's CPU time and the wall clock, in milliseconds.
struct Clocks {
    double cpu;
    double wall;

    static Clocks now() {
        timespec cpu{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        const auto wall = std::chrono::steady_clock::now().time_since_epoch();
        return {double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6,
                std::chrono::duration<double, std::milli>(wall).count()};
    }
};

struct Timings {
    std::vector<double> cpu, wall;

    void add(const Clocks& start) {
        const Clocks end = Clocks::now();
        cpu.push_back(end.cpu - start.cpu);
        wall.push_back(end.wall - start.wall);
    }
};

void report(benchmark::State& state, const Timings& ours, const Timings& theirs) {
    state.counters["ours_cpu_ms"] = median(ours.cpu);
    state.counters["ours_ms"] = median(ours.wall);
    state.counters["leveldb_cpu_ms"] = median(theirs.cpu);
    state.counters["leveldb_ms"] = median(theirs.wall);
}

// Fills an empty database and closes it.
bool putInto(leveldb::Env* env, const std::string& folder) {
    std::unique_ptr<leveldb::DB> db = open(env, folder);
    if (!db)
        return false;
    putAll(*db);
    return true;
}

void BM_Puts(benchmark::State& state) {
    Timings ours, theirs;
    for (auto _ : state) {
        for (leveldb::Env* env : {static_cast<leveldb::Env*>(leveldb::VorlynEnv::instance()), leveldb::Env::Default()}) {
            state.PauseTiming();
            QTemporaryDir dir;
            state.ResumeTiming();
            const Clocks start = Clocks::now();
            if (!putInto(env, dir.path().toStdString())) {
                state.SkipWithError("cannot open the database");
                return;
            }
            (env == leveldb::Env::Default() ? theirs : ours).add(start);
        }
    }
    state.SetItemsProcessed(state.iterations() * kValues * 2);
    report(state, ours, theirs);
}
BENCHMARK(BM_Puts)->Unit(benchmark::kMillisecond)->Iterations(7);

// Reads every key once, in a shuffled order; false when a value does not come back.
bool getAll(leveldb::DB& db, const std::vector<int>& order) {
    std::string value;
    for (int i : order) {
        if (!db.Get(leveldb::ReadOptions(), keys()[i], &value).ok() || value != valueOf(i))
            return false;
    }
    return true;
}

void BM_Gets(benchmark::State& state) {
    QTemporaryDir oursDir, theirsDir;
    if (!putInto(leveldb::VorlynEnv::instance(), oursDir.path().toStdString()) ||
        !putInto(leveldb::Env::Default(), theirsDir.path().toStdString())) {
        state.SkipWithError("cannot open the database");
        return;
    }
    std::unique_ptr<leveldb::DB> oursDb = open(leveldb::VorlynEnv::instance(), oursDir.path().toStdString());
    std::unique_ptr<leveldb::DB> theirsDb = open(leveldb::Env::Default(), theirsDir.path().toStdString());
    std::vector<int> order(kValues);
    for (int i = 0; i < kValues; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    Timings ours, theirs;
    for (auto _ : state) {
        for (leveldb::DB* db : {oursDb.get(), theirsDb.get()}) {
            const Clocks start = Clocks::now();
            if (!getAll(*db, order)) {
                state.SkipWithError("a value was not read back");
                return;
            }
            (db == theirsDb.get() ? theirs : ours).add(start);
        }
    }
    state.SetItemsProcessed(state.iterations() * kValues * 2);
    report(state, ours, theirs);
}
BENCHMARK(BM_Gets)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto figure = [&](const char* benchmark, const char* counter) {
        return reporter.counter(std::string(benchmark) + "/iterations:7", counter);
    };
    const double oursPut = figure("BM_Puts", "ours_ms"), theirsPut = figure("BM_Puts", "leveldb_ms");
    const double oursGet = figure("BM_Gets", "ours_ms"), theirsGet = figure("BM_Gets", "leveldb_ms");
    const double oursCpu = figure("BM_Puts", "ours_cpu_ms") + figure("BM_Gets", "ours_cpu_ms");
    const double theirsCpu = figure("BM_Puts", "leveldb_cpu_ms") + figure("BM_Gets", "leveldb_cpu_ms");
    std::printf("100,000 values, ours vs leveldb's default environment (speed ratio, 1.0 = as fast):\n"
                "  puts %.1f ms vs %.1f ms: %.2f (CPU %.1f ms vs %.1f ms)\n"
                "  gets %.1f ms vs %.1f ms: %.2f (CPU %.1f ms vs %.1f ms)\n"
                "  puts and gets together: %.2f; in CPU time %.1f ms vs %.1f ms\n",
                oursPut, theirsPut, theirsPut / oursPut, figure("BM_Puts", "ours_cpu_ms"),
                figure("BM_Puts", "leveldb_cpu_ms"), oursGet, theirsGet, theirsGet / oursGet,
                figure("BM_Gets", "ours_cpu_ms"), figure("BM_Gets", "leveldb_cpu_ms"),
                (theirsPut + theirsGet) / (oursPut + oursGet), oursCpu, theirsCpu);
    printRatio("local-store-cpu", theirsCpu / oursCpu, ">=", 0.95);
    benchmark::Shutdown();
    return 0;
}
