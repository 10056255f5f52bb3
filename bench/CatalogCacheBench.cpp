// The catalogue's response cache stores each entry under a key of its own. This times
// CatalogCache::put of one entry into a cache of 100, 1,000 and 10,000 entries of catalogue-sized
// values (a section's item list, 2 KB), through the browser's store, on the thread that calls it
// (TID_UI in the client), beside a plain leveldb put of that one entry into a database holding as
// many entries, the two in turn in each iteration so that both meet the same load of a shared
// machine; and counts the bytes a put hands to the store beside the answer's own size. Prints each
// ratio of the medians, and how a put at 1,000 entries compares with a 16 ms frame of the UI thread.

#include <benchmark/benchmark.h>

#include <leveldb/db.h>
#include <leveldb/options.h>

#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PlainDatabase.h"
#include "RatioReporter.h"
#include "catalogue/browser/CatalogCache.h"
#include "storage/BrowserStorageImpl.h"
#include "storage/StorageImplHolder.h"

namespace {

const int kSizes[] = {100, 1000, 10000};
const size_t kAnswerSize = 2048;
// Where the cache stores its entries: their keys follow.
const char kStoredPrefix[] = "*.NuvexCatalog.Cache.nvp.";

std::string valueOf(int i) {
    std::string value = "[{\"type\":\"album\",\"vuno\":\"B0BENCH" + std::to_string(i) + "\"";
    value.resize(kAnswerSize - 1, 'v');
    return value + "]";
}

// The browser's store, counting the bytes of the keys and values it is given to write.
class CountingStore : public Vorlyn::StorageImplInterface {
public:
    explicit CountingStore(const std::string& folder) : m_inner(folder) {}

    size_t bytesWritten = 0;

    void getValue(const Vorlyn::StorageKey& key, GetCompletion completion) override { m_inner.getValue(key, completion); }
    void setValue(const Vorlyn::StorageItem& item, ResultCompletion completion) override {
        bytesWritten += item.key.text().size() + item.data.size();
        m_inner.setValue(item, completion);
    }
    void hasValue(const Vorlyn::StorageKey& key, ResultCompletion completion) override { m_inner.hasValue(key, completion); }
    void purgeValue(const Vorlyn::StorageKey& key, ResultCompletion completion) override {
        m_inner.purgeValue(key, completion);
    }
    void getValuesWithPrefix(const std::string& prefix, ItemsCompletion completion) override {
        m_inner.getValuesWithPrefix(prefix, completion);
    }
    void purgeValuesUnsynced(const std::vector<Vorlyn::StorageKey>& keys) override { m_inner.purgeValuesUnsynced(keys); }

protected:
    void declareMessageCallbacks() override {}

private:
    Vorlyn::BrowserStorageImpl m_inner;
};

// The answers of `entries` sections under the cache's own keys, as plain values.
std::map<std::string, std::vector<char>> plainValues(int entries) {
    std::map<std::string, std::vector<char>> values;
    for (int i = 0; i < entries; ++i) {
        const std::string value = valueOf(i);
        values[kStoredPrefix + ("section-" + std::to_string(i))].assign(value.begin(), value.end());
    }
    return values;
}

void BM_CachePut(benchmark::State& state) {
    QTemporaryDir dir, plainDir;
    const int entries = static_cast<int>(state.range(0));
    std::unique_ptr<leveldb::DB> plain = plainDatabase(plainDir.path().toStdString(), plainValues(entries));
    if (!plain) {
        state.SkipWithError("cannot open the plain database");
        return;
    }
    Vorlyn::StorageImplHolder& holder = Vorlyn::StorageImplHolder::instance();
    auto owned = std::make_unique<CountingStore>(dir.path().toStdString());
    CountingStore& store = *owned;
    holder.setImpl(std::move(owned));
    holder.signalReady();
    {
        Vorlyn::Nuvex::CatalogCache filler;
        for (int i = 0; i < entries; ++i)
            filler.put("section-" + std::to_string(i), valueOf(i), 3600);
    }
    {
        // As at the next start: the cache loads what the last run stored.
        Vorlyn::Nuvex::CatalogCache cache;
        if (cache.size() != static_cast<size_t>(entries)) {
            state.SkipWithError("the cache did not load its entries");
            return;
        }
        const std::string value = valueOf(-1);
        const std::string plainKey = kStoredPrefix + std::string("the-new-entry");
        store.bytesWritten = 0;
        alternate(
            state, [&cache, &value] { cache.put("the-new-entry", value, 3600); },
            [&plain, &plainKey, &value] { plain->Put(leveldb::WriteOptions(), plainKey, value); });
        state.counters["bytes_per_put"] = double(store.bytesWritten) / double(state.iterations());
    }
    holder.setImpl(nullptr);
}
BENCHMARK(BM_CachePut)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto name = [](int size) { return "BM_CachePut/" + std::to_string(size) + "/min_time:0.500/manual_time"; };
    for (int size : kSizes) {
        const double put = reporter.counter(name(size), "ours_median_ms");
        const double plain = reporter.counter(name(size), "peer_median_ms");
        if (put > 0 && plain > 0)
            std::printf("cache put at %d entries: %.4f ms, %.2f times a plain leveldb put (%.4f ms), %.0f bytes "
                        "(medians)\n",
                        size, put, put / plain, plain, reporter.counter(name(size), "bytes_per_put"));
    }
    for (int size : {1000, 10000}) {
        const double plain = reporter.counter(name(size), "peer_median_ms");
        printRatio("catalog_cache_put_" + std::to_string(size) + "_of_leveldb_put",
                   plain > 0 ? reporter.counter(name(size), "ours_median_ms") / plain : 0, "<=", 2.0);
        printRatio("catalog_cache_put_bytes_" + std::to_string(size) + "_of_answer",
                   reporter.counter(name(size), "bytes_per_put") / double(kAnswerSize), "<=", 2.0);
    }
    printRatio("catalog_cache_put_1000_of_16ms_frame", reporter.counter(name(1000), "ours_median_ms") / 16.0, "<", 1.0);
    const bool failed = reporter.failed("bench_catalog_cache");
    benchmark::Shutdown();
    return failed ? 1 : 0;
}
