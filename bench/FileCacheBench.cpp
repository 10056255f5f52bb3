// Load and save of a file cache index ("cache.ini") of 2,000, 20,000 and 200,000 entries, beside
// writing and reading the same rows as a plain tab-separated text file parsed into the same shape
// of index; prints the time ratios against their goals (load at most 1.5 times, save at most twice
// the plain text's time). The index is read on the start-up path of the audio and art caches and
// written after every download. Both writers put their file on disk before they return.

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <unistd.h>

#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "RatioReporter.h"
#include "Util/src/FileCache.h"
#include "Util/src/FileCacheIndex.h"

namespace {

const int kSizes[] = {2000, 20000, 200000};

QString g_folder;
QString g_root;
std::map<int, std::unique_ptr<Vorlyn::FileCache>> g_caches;

struct Row {
    QString path;
    QDateTime date;
    qint64 size;
};

QString indexPath(const QString& name, int entries) {
    return g_root + QStringLiteral("/%1-%2").arg(entries).arg(name);
}

void BM_FileCacheSave(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    const QString path = indexPath("save.ini", entries);
    for (auto _ : state)
        benchmark::DoNotOptimize(g_caches.at(entries)->save(path));
}

void writePlainText(const Vorlyn::FileCache& cache, const QString& path) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    {
        QTextStream out(&file);
        out.setCodec("UTF-8");
        out << cache.maxSize() << '\n';
        for (const QString& key : cache.keys()) {
            const Vorlyn::FileCache::Entry* entry = cache.peek(key);
            out << key << '\t' << entry->path << '\t' << entry->date.toString(Qt::ISODateWithMs) << '\t' << entry->size
                << '\n';
        }
    }
    file.flush();
    ::fsync(file.handle());
}

void BM_PlainTextWrite(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    const QString path = indexPath("save.txt", entries);
    for (auto _ : state)
        writePlainText(*g_caches.at(entries), path);
}

// Each run reads a fresh copy, as a start-up would, so that nothing read before is reused.
void BM_FileCacheLoad(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    const QString source = indexPath("master.ini", entries);
    const QString path = indexPath("load.ini", entries);
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        QFile::copy(source, path);
        state.ResumeTiming();
        Vorlyn::FileCache cache(g_folder);
        benchmark::DoNotOptimize(cache.load(path));
        if (cache.count() != entries)
            state.SkipWithError("the index did not load whole");
    }
}

void BM_PlainTextRead(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    const QString source = indexPath("master.txt", entries);
    const QString path = indexPath("load.txt", entries);
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        QFile::copy(source, path);
        state.ResumeTiming();
        std::map<QString, Row> rows;
        std::list<QString> recency;
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QTextStream in(&file);
        in.setCodec("UTF-8");
        const quint64 maxBytes = in.readLine().toULongLong();
        QString line;
        while (in.readLineInto(&line)) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() != 4 || rows.count(fields[0]))
                continue;
            recency.push_back(fields[0]);
            rows[fields[0]] = Row{fields[1], QDateTime::fromString(fields[2], Qt::ISODateWithMs), fields[3].toLongLong()};
        }
        benchmark::DoNotOptimize(maxBytes);
        if (rows.size() != size_t(entries))
            state.SkipWithError("the text did not load whole");
    }
}

// Rows with keys and names shaped like the streaming cache's, written as an index and loaded: the
// cache does not look for its files when it loads, so none are made.
bool makeCache(int entries) {
    std::vector<Vorlyn::FileCacheIndex::Row> rows;
    const QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(8, 30), Qt::UTC);
    for (int i = 0; i < entries; ++i) {
        rows.push_back(Vorlyn::FileCacheIndex::Row{
            QStringLiteral("https://stream.tarsek.com/fenx/track/%1?asin=B00%2&format=mp3").arg(i).arg(i * 7919, 7, 10, QLatin1Char('0')),
            g_folder + QStringLiteral("/%1-7c1f9e0b.stream").arg(i, 8, 10, QLatin1Char('0')), start.addMSecs(-i * 60013ll), 1});
    }
    QFile file(indexPath("master.ini", entries));
    if (!file.open(QIODevice::WriteOnly) || file.write(Vorlyn::FileCacheIndex::encode(1ll << 40, rows)) < 0)
        return false;
    file.close();
    auto cache = std::make_unique<Vorlyn::FileCache>(g_folder);
    if (!cache->load(file.fileName()) || cache->count() != entries)
        return false;
    writePlainText(*cache, indexPath("master.txt", entries));
    g_caches[entries] = std::move(cache);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir root;
    g_root = root.path();
    g_folder = g_root + QStringLiteral("/Streaming Cache");
    QDir().mkpath(g_folder);
    for (const int entries : kSizes) {
        if (!makeCache(entries))
            return 1;
        const auto unit = entries > 20000 ? benchmark::kMillisecond : benchmark::kMicrosecond;
        benchmark::RegisterBenchmark("BM_FileCacheSave", BM_FileCacheSave)->Arg(entries)->Unit(unit);
        benchmark::RegisterBenchmark("BM_PlainTextWrite", BM_PlainTextWrite)->Arg(entries)->Unit(unit);
        benchmark::RegisterBenchmark("BM_FileCacheLoad", BM_FileCacheLoad)->Arg(entries)->Unit(unit);
        benchmark::RegisterBenchmark("BM_PlainTextRead", BM_PlainTextRead)->Arg(entries)->Unit(unit);
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const int entries : kSizes) {
        const auto name = [&](const char* benchmark) { return std::string(benchmark) + "/" + std::to_string(entries); };
        const double load = reporter.time(name("BM_FileCacheLoad")), plainRead = reporter.time(name("BM_PlainTextRead"));
        const double save = reporter.time(name("BM_FileCacheSave")), plainWrite = reporter.time(name("BM_PlainTextWrite"));
        std::printf("%d entries: load %.2f vs plain text %.2f, save %.2f vs plain text %.2f (%s)\n", entries, load,
                    plainRead, save, plainWrite, entries > 20000 ? "ms" : "us");
        printRatio("file-cache-load-" + std::to_string(entries), load / plainRead, "<=", 1.5);
        printRatio("file-cache-save-" + std::to_string(entries), save / plainWrite, "<=", 2);
    }
    benchmark::Shutdown();
    return 0;
}
