// 100,000 small values put into and read back from leveldb through the program's environment,
// beside the same through leveldb's own default environment, both with uncompressed tables; prints
// how fast ours is relative to leveldb's (1.0: as fast), and the ratio of the whole process's CPU
// time (background compaction included) against its goal of at least 0.95.
// Puts start from an empty database and include closing it (so the flushes and compactions they
// cause are counted); gets read every key in a shuffled order from a database reopened from disk.

#include <benchmark/benchmark.h>

#include <leveldb/db.h>
#include <leveldb/env.h>
#include <leveldb/options.h>

#include <QTemporaryDir>

#include <algorithm>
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

void BM_Puts(benchmark::State& state, leveldb::Env* env) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        state.ResumeTiming();
        std::unique_ptr<leveldb::DB> db = open(env, dir.path().toStdString());
        if (!db) {
            state.SkipWithError("cannot open the database");
            break;
        }
        putAll(*db);
        db.reset();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK_CAPTURE(BM_Puts, ours, leveldb::VorlynEnv::instance())->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Puts, leveldbDefault, leveldb::Env::Default())->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();

void BM_Gets(benchmark::State& state, leveldb::Env* env) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    {
        std::unique_ptr<leveldb::DB> db = open(env, folder);
        if (!db) {
            state.SkipWithError("cannot open the database");
            return;
        }
        putAll(*db);
    }
    std::unique_ptr<leveldb::DB> db = open(env, folder);
    std::vector<int> order(kValues);
    for (int i = 0; i < kValues; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::string value;
    for (auto _ : state) {
        for (int i : order) {
            if (!db->Get(leveldb::ReadOptions(), keys()[i], &value).ok() || value != valueOf(i)) {
                state.SkipWithError("a value was not read back");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK_CAPTURE(BM_Gets, ours, leveldb::VorlynEnv::instance())->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Gets, leveldbDefault, leveldb::Env::Default())->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double oursPut = reporter.time("BM_Puts/ours/iterations:5/process_time");
    const double theirsPut = reporter.time("BM_Puts/leveldbDefault/iterations:5/process_time");
    const double oursGet = reporter.time("BM_Gets/ours/iterations:5/process_time");
    const double theirsGet = reporter.time("BM_Gets/leveldbDefault/iterations:5/process_time");
    const double oursCpu = reporter.cpuTime("BM_Puts/ours/iterations:5/process_time") + reporter.cpuTime("BM_Gets/ours/iterations:5/process_time");
    const double theirsCpu = reporter.cpuTime("BM_Puts/leveldbDefault/iterations:5/process_time") +
                             reporter.cpuTime("BM_Gets/leveldbDefault/iterations:5/process_time");
    std::printf("100,000 values, ours vs leveldb's default environment (speed ratio, 1.0 = as fast):\n"
                "  puts %.1f ms vs %.1f ms: %.2f\n  gets %.1f ms vs %.1f ms: %.2f\n"
                "  puts and gets together: %.2f; in CPU time %.1f ms vs %.1f ms\n",
                oursPut, theirsPut, theirsPut / oursPut, oursGet, theirsGet, theirsGet / oursGet,
                (theirsPut + theirsGet) / (oursPut + oursGet), oursCpu, theirsCpu);
    printRatio("local-store-cpu", theirsCpu / oursCpu, ">=", 0.95);
    benchmark::Shutdown();
    return 0;
}
