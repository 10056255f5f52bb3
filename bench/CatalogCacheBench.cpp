// The catalogue's response cache stores each entry under a key of its own. This times
// CatalogCache::put of one entry into a cache of 100, 1,000 and 10,000 entries of catalogue-sized
// values (a section's item list, 2 KB), through the browser's store, on the thread that calls it
// (TID_UI in the client), beside a plain leveldb put of that one entry; and counts the bytes a put
// hands to the store beside the answer's own size. Prints each ratio, and how a put at 1,000
// entries compares with a 16 ms frame of the UI thread.

#include <benchmark/benchmark.h>

#include <leveldb/db.h>
#include <leveldb/options.h>

#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <string>

#include "RatioReporter.h"
#include "catalogue/browser/CatalogCache.h"
#include "storage/BrowserStorageImpl.h"
#include "storage/StorageImplHolder.h"

namespace {

const int kSizes[] = {100, 1000, 10000};
const size_t kAnswerSize = 2048;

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

void BM_CachePut(benchmark::State& state) {
    QTemporaryDir dir;
    Vorlyn::StorageImplHolder& holder = Vorlyn::StorageImplHolder::instance();
    auto owned = std::make_unique<CountingStore>(dir.path().toStdString());
    CountingStore& store = *owned;
    holder.setImpl(std::move(owned));
    holder.signalReady();
    {
        Vorlyn::Nuvex::CatalogCache filler;
        for (int i = 0; i < state.range(0); ++i)
            filler.put("section-" + std::to_string(i), valueOf(i), 3600);
    }
    {
        // As at the next start: the cache loads what the last run stored.
        Vorlyn::Nuvex::CatalogCache cache;
        if (cache.size() != static_cast<size_t>(state.range(0))) {
            state.SkipWithError("the cache did not load its entries");
            return;
        }
        const std::string value = valueOf(-1);
        store.bytesWritten = 0;
        for (auto _ : state)
            cache.put("the-new-entry", value, 3600);
        state.counters["bytes_per_put"] = double(store.bytesWritten) / double(state.iterations());
    }
    holder.setImpl(nullptr);
}
BENCHMARK(BM_CachePut)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_LeveldbPut(benchmark::State& state) {
    QTemporaryDir dir;
    leveldb::Options options;
    options.create_if_missing = true;
    leveldb::DB* opened = nullptr;
    if (!leveldb::DB::Open(options, dir.path().toStdString(), &opened).ok()) {
        state.SkipWithError("cannot open the database");
        return;
    }
    std::unique_ptr<leveldb::DB> db(opened);
    const std::string value = valueOf(-1);
    for (auto _ : state)
        db->Put(leveldb::WriteOptions(), "*.NuvexCatalog.Cache.the-new-entry", value);
}
BENCHMARK(BM_LeveldbPut)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double plain = reporter.time("BM_LeveldbPut/min_time:0.500");
    for (int size : kSizes) {
        const std::string name = "BM_CachePut/" + std::to_string(size) + "/min_time:0.500";
        const double put = reporter.time(name);
        if (put > 0 && plain > 0)
            std::printf("cache put at %d entries: %.4f ms, %.2f times a plain leveldb put (%.4f ms), %.0f bytes\n",
                        size, put, put / plain, plain, reporter.counter(name, "bytes_per_put"));
    }
    for (int size : {1000, 10000}) {
        const std::string name = "BM_CachePut/" + std::to_string(size) + "/min_time:0.500";
        printRatio("catalog_cache_put_" + std::to_string(size) + "_of_leveldb_put", reporter.time(name) / plain, "<=",
                   2.0);
        printRatio("catalog_cache_put_bytes_" + std::to_string(size) + "_of_answer",
                   reporter.counter(name, "bytes_per_put") / double(kAnswerSize), "<=", 2.0);
    }
    const double atThousand = reporter.time("BM_CachePut/1000/min_time:0.500");
    printRatio("catalog_cache_put_1000_of_16ms_frame", atThousand / 16.0, "<", 1.0);
    benchmark::Shutdown();
    return 0;
}
