// 8,000 new pictures stored in the album-art cache by four threads at once, as the toolkit's pool
// stores the art of a page that shows a large library, while a fifth looks art up every millisecond
// as the page's loads do: the bytes the process writes for the index ("albumArt.ini", which holds
// every picture) beside those of the pictures' own files, until the cache has ended and written
// what it held back; and how long each lookup waited. Absolute figures, no peer: the index was
// written whole, synced and renamed at every picture, under the lock each lookup takes.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "ArtPicture.h"
#include "RatioReporter.h"
#include "content/ImageCache.h"

namespace {

constexpr int kPictures = 8000;
constexpr int kAdders = 4;

QString g_folder;
QByteArray g_jpeg;

// The bytes this process has handed to write calls so far ("wchar" of /proc/self/io).
long long bytesWritten() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

QString keyOf(int n) { return QStringLiteral("art-%1").arg(n); }

void BM_NewPicturesWithLookups(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        QDir(g_folder).removeRecursively();
        QDir().mkpath(g_folder + QStringLiteral("/tmp"));
        std::vector<double> waitsMs;
        const long long before = bytesWritten();
        const Clock::time_point start = Clock::now();
        {
            CefRefPtr<Vorlyn::Image::Cache> cache = new Vorlyn::Image::Cache(g_folder, g_folder + "/tmp");
            std::atomic<int> next{0};
            std::atomic<bool> adding{true};
            std::vector<std::thread> adders;
            for (int t = 0; t < kAdders; ++t)
                adders.emplace_back([&] {
                    for (int n = next++; n < kPictures; n = next++)
                        cache->add(g_jpeg, QStringLiteral("image/jpeg"), keyOf(n), 0, 0, QUrl());
                });
            std::thread looker([&] {
                unsigned pick = 1;
                while (adding) {
                    pick = pick * 1103515245u + 12345u;
                    const int stored = std::max(1, next.load() - kAdders);
                    const QString key = keyOf(static_cast<int>(pick % static_cast<unsigned>(stored)));
                    QByteArray bytes;
                    QString mimeType;
                    const Clock::time_point asked = Clock::now();
                    if (cache->contains(key))
                        cache->getEncoded(key, 0, 0, bytes, mimeType);
                    waitsMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            for (std::thread& adder : adders)
                adder.join();
            adding = false;
            looker.join();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const long long written = bytesWritten() - before;
        const long long pictures = static_cast<long long>(kPictures) * g_jpeg.size();
        state.SetIterationTime(seconds);
        std::sort(waitsMs.begin(), waitsMs.end());
        state.counters["index_bytes"] = static_cast<double>(written - pictures);
        state.counters["picture_bytes"] = static_cast<double>(pictures);
        state.counters["lookups"] = static_cast<double>(waitsMs.size());
        state.counters["lookup_median_ms"] = waitsMs.empty() ? 0 : waitsMs[waitsMs.size() / 2];
        state.counters["lookup_p99_ms"] = waitsMs.empty() ? 0 : waitsMs[waitsMs.size() * 99 / 100];
        state.counters["lookup_max_ms"] = waitsMs.empty() ? 0 : waitsMs.back();
        const QStringList stored = QDir(g_folder).entryList(QDir::Files);
        if (stored.size() != kPictures + 1)
            state.SkipWithError("the cache did not store every picture's file and its index");
    }
}
BENCHMARK(BM_NewPicturesWithLookups)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // On the disk the temporary folder is on, as the profile's folder is on a disk.
    QTemporaryDir root;
    g_folder = root.path() + QStringLiteral("/Artwork Cache");
    g_jpeg = patternedJpeg(40);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string run = "BM_NewPicturesWithLookups/iterations:1/manual_time";
    const double index = reporter.counter(run, "index_bytes");
    std::printf("%d new pictures in %.1f s: the index %.0f bytes written (%.0f a picture), their files %.0f; "
                "%.0f lookups waited %.3f ms (median), %.3f ms (99th percentile), %.3f ms at most "
                "(absolute, no peer)\n",
                kPictures, reporter.time(run) / 1000, index, index / kPictures,
                reporter.counter(run, "picture_bytes"), reporter.counter(run, "lookups"),
                reporter.counter(run, "lookup_median_ms"), reporter.counter(run, "lookup_p99_ms"),
                reporter.counter(run, "lookup_max_ms"));
    // About ten rows of the index a picture: what is written grows with the pictures, not their
    // square.
    printRatio("art_index_kib_per_new_picture", index / kPictures / 1024, "<", 2);
    // A lookup waits for the memory the other threads change, never for the disk, which takes tens
    // of milliseconds to sync a file.
    printRatio("art_lookup_p99_wait_ms", reporter.counter(run, "lookup_p99_ms"), "<", 10);
    benchmark::Shutdown();
    return reporter.failed("bench_art_index") ? 1 : 0;
}
