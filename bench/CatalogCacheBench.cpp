// The catalogue's response cache writes its whole self into one stored value at every put. This
// times CatalogCache::put of one entry into a cache of 100, 1,000 and 10,000 entries of
// catalogue-sized values (a section's item list, 2 KB), through the browser's store, beside a
// plain leveldb put of that one entry; prints each ratio and how a put at 1,000 entries compares
// with a 16 ms frame of the UI thread, where the cache lives (the goal: inside one frame).

#include <benchmark/benchmark.h>

#include <leveldb/db.h>
#include <leveldb/options.h>

#include <QTemporaryDir>

#include <boost/serialization/tracking.hpp>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "RatioReporter.h"
#include "catalogue/browser/CatalogCache.h"
#include "storage/BrowserStorageImpl.h"
#include "storage/StorageImplHolder.h"

// The cache's stored form (one archive of its entries, class version 1), to fill the store at once:
// filling through put would write the growing cache whole at every entry.
struct StoredCache {
    Vorlyn::Nuvex::CatalogCache::Entries entries;
    template <class Archive>
    void serialize(Archive& archive, const unsigned int /*version*/) {
        archive& entries;
    }
};

BOOST_CLASS_VERSION(StoredCache, 1)
BOOST_CLASS_TRACKING(StoredCache, boost::serialization::track_never)

namespace {

const int kSizes[] = {100, 1000, 10000};

std::string valueOf(int i) {
    std::string value = "[{\"type\":\"album\",\"vuno\":\"B0BENCH" + std::to_string(i) + "\"";
    value.resize(2047, 'v');
    return value + "]";
}

void BM_CachePut(benchmark::State& state) {
    QTemporaryDir dir;
    Vorlyn::StorageImplHolder& holder = Vorlyn::StorageImplHolder::instance();
    holder.setImpl(std::make_unique<Vorlyn::BrowserStorageImpl>(dir.path().toStdString()));
    holder.signalReady();
    StoredCache stored;
    const int64_t expiry = std::time(nullptr) + 3600;
    for (int i = 0; i < state.range(0); ++i)
        stored.entries.insert({"section-" + std::to_string(i), valueOf(i), expiry});
    Vorlyn::StorageItem item(Vorlyn::StorageKey("*", "NuvexCatalog", "Cache", "nvp"));
    item.writeObject(stored);
    holder.setValue(item, [](const Vorlyn::StorageKey&, bool) {});
    {
        Vorlyn::Nuvex::CatalogCache cache;
        if (cache.size() != static_cast<size_t>(state.range(0))) {
            state.SkipWithError("the cache did not load its entries");
            return;
        }
        const std::string value = valueOf(-1);
        for (auto _ : state)
            cache.put("the-new-entry", value, 3600);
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
        const double put = reporter.time("BM_CachePut/" + std::to_string(size) + "/min_time:0.500");
        if (put > 0 && plain > 0)
            std::printf("cache put at %d entries: %.3f ms, %.0f times a plain leveldb put (%.4f ms)\n", size, put,
                        put / plain, plain);
    }
    const double atThousand = reporter.time("BM_CachePut/1000/min_time:0.500");
    printRatio("catalog_cache_put_1000_of_16ms_frame", atThousand / 16.0, "<", 1.0);
    benchmark::Shutdown();
    return 0;
}
