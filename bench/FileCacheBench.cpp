// Load and save of a 20,000-entry file cache index (INI through the toolkit's settings class),
// beside writing and reading the same rows as a plain tab-separated text file parsed into the same
// shape of index; prints the ratios. The index is read on the start-up path of the audio and art
// caches and written after every download.

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <list>
#include <map>

#include "RatioReporter.h"
#include "Util/src/FileCache.h"

namespace {

constexpr int kEntries = 20000;

QString g_folder;
QString g_root;
Vorlyn::FileCache* g_cache = nullptr;

struct Row {
    QString path;
    QDateTime date;
    qint64 size;
};

QString indexPath(const char* name) {
    return g_root + QLatin1Char('/') + QLatin1String(name);
}

void BM_FileCacheSave(benchmark::State& state) {
    const QString path = indexPath("save.ini");
    for (auto _ : state)
        benchmark::DoNotOptimize(g_cache->save(path));
}
BENCHMARK(BM_FileCacheSave)->Unit(benchmark::kMillisecond);

void writePlainText(const QString& path) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << g_cache->maxSize() << '\n';
    for (const QString& key : g_cache->keys()) {
        const Vorlyn::FileCache::Entry* entry = g_cache->peek(key);
        out << key << '\t' << entry->path << '\t' << entry->date.toString(Qt::ISODateWithMs) << '\t' << entry->size
            << '\n';
    }
}

void BM_PlainTextWrite(benchmark::State& state) {
    const QString path = indexPath("save.txt");
    for (auto _ : state)
        writePlainText(path);
}
BENCHMARK(BM_PlainTextWrite)->Unit(benchmark::kMillisecond);

// Each run reads a fresh copy, as a start-up would, so that nothing read before is reused.
void BM_FileCacheLoad(benchmark::State& state) {
    const QString source = indexPath("master.ini");
    const QString path = indexPath("load.ini");
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        QFile::copy(source, path);
        state.ResumeTiming();
        Vorlyn::FileCache cache(g_folder);
        benchmark::DoNotOptimize(cache.load(path));
        if (cache.count() != kEntries)
            state.SkipWithError("the index did not load whole");
    }
}
BENCHMARK(BM_FileCacheLoad)->Unit(benchmark::kMillisecond);

void BM_PlainTextRead(benchmark::State& state) {
    const QString source = indexPath("master.txt");
    const QString path = indexPath("load.txt");
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        QFile::copy(source, path);
        state.ResumeTiming();
        std::map<QString, Row> entries;
        std::list<QString> recency;
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QTextStream in(&file);
        in.setCodec("UTF-8");
        const quint64 maxBytes = in.readLine().toULongLong();
        QString line;
        while (in.readLineInto(&line)) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() != 4 || entries.count(fields[0]))
                continue;
            recency.push_back(fields[0]);
            entries[fields[0]] = Row{fields[1], QDateTime::fromString(fields[2], Qt::ISODateWithMs), fields[3].toLongLong()};
        }
        benchmark::DoNotOptimize(maxBytes);
        if (entries.size() != size_t(kEntries))
            state.SkipWithError("the text did not load whole");
    }
}
BENCHMARK(BM_PlainTextRead)->Unit(benchmark::kMillisecond);

// 20,000 one-byte files under keys and names shaped like the streaming cache's.
bool fillCache(Vorlyn::FileCache* cache) {
    for (int i = 0; i < kEntries; ++i) {
        const QString path = g_folder + QStringLiteral("/%1-7c1f9e0b.stream").arg(i, 8, 10, QLatin1Char('0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("x", 1) != 1)
            return false;
        file.close();
        const QString key = QStringLiteral("https://stream.tarsek.com/fenx/track/%1?asin=B00%2&format=mp3")
                                .arg(i)
                                .arg(i * 7919, 7, 10, QLatin1Char('0'));
        if (!cache->insert(key, path))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir root;
    g_root = root.path();
    g_folder = g_root + QStringLiteral("/Streaming Cache");
    QDir().mkpath(g_folder);
    Vorlyn::FileCache cache(g_folder);
    g_cache = &cache;
    if (!fillCache(&cache) || !cache.save(indexPath("master.ini")))
        return 1;

    writePlainText(indexPath("master.txt"));

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&](const char* ours, const char* plain, const char* what) {
        const double a = reporter.time(ours), b = reporter.time(plain);
        if (a > 0 && b > 0)
            std::printf("%s of %d entries: FileCache %.2f ms, plain text %.2f ms, ratio FileCache/plain: %.2f\n", what,
                        kEntries, a, b, a / b);
    };
    ratio("BM_FileCacheLoad", "BM_PlainTextRead", "load");
    ratio("BM_FileCacheSave", "BM_PlainTextWrite", "save");
    benchmark::Shutdown();
    return 0;
}
