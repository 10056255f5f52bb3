// Reading a folder of tagged tracks with the media parsers beside plain TagLib on the same files:
// 100 tracks of a second each per format, every file opened and read in turn on one thread. The
// parsers do what a scan needs (the metadata map with its sort keys, the album artist, disc and
// picture fields, the codec test); TagLib alone opens each file and reads the length and the common
// fields. The two take turns within each round; prints the throughput ratio of the medians
// (TagLib's time over the parsers') per format. The files are made once, in the build folder.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QVariantMap>

#include <taglib/fileref.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../tests/library/TagFixtures.h"
#include "RatioReporter.h"
#include "library/MediaParserRegistry.h"

namespace {

constexpr int kTracks = 100;
// Rounds of the parsers and TagLib in turn per format.
constexpr int kRounds = 40;
const char* const kFormats[] = {"mp3", "m4a", "flac", "ogg", "wma"};

std::string folderOf(const std::string& format) { return std::string(MEDIA_BENCH_FILES) + "/" + format; }

QStringList filesOf(const std::string& format) {
    const QDir folder(QString::fromStdString(folderOf(format)));
    QStringList files;
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name))
        files << folder.filePath(name);
    return files;
}

// Every file through its media parser; false when one did not parse.
bool parseAll(const QStringList& files, const char* format) {
    bool ok = true;
    for (const QString& path : files) {
        QVariantMap map;
        bool deferred = false;
        const auto parser = Vorlyn::createMediaParser(L"." + QString::fromLatin1(format).toStdWString());
        ok = parser->parseMediaFile(path, nullptr, map, &deferred) && ok;
        benchmark::DoNotOptimize(map);
    }
    return ok;
}

// Every file opened with TagLib alone; false when one did not open.
bool readAll(const QStringList& files) {
    bool ok = true;
    for (const QString& path : files) {
        TagLib::FileRef file(QFile::encodeName(path).constData(), true, TagLib::AudioProperties::Average);
        if (file.isNull() || !file.tag() || !file.audioProperties()) {
            ok = false;
            continue;
        }
        const TagLib::Tag* tag = file.tag();
        benchmark::DoNotOptimize(tag->title().to8Bit(true));
        benchmark::DoNotOptimize(tag->artist().to8Bit(true));
        benchmark::DoNotOptimize(tag->album().to8Bit(true));
        benchmark::DoNotOptimize(tag->genre().to8Bit(true));
        benchmark::DoNotOptimize(tag->track());
        benchmark::DoNotOptimize(file.audioProperties()->lengthInSeconds());
    }
    return ok;
}

double millisecondsOf(const std::function<bool()>& run, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = run() && ok;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The parsers and TagLib in turn over the format's files, so that both meet the same load of a
// shared machine; each iteration's manual time is the parsers', and the medians of both are kept.
void BM_Parse(benchmark::State& state, const char* format) {
    const QStringList files = filesOf(format);
    std::vector<double> parsers, taglib;
    for (auto _ : state) {
        bool ok = true;
        parsers.push_back(millisecondsOf([&] { return parseAll(files, format); }, ok));
        taglib.push_back(millisecondsOf([&] { return readAll(files); }, ok));
        if (!ok) {
            state.SkipWithError("a track did not parse");
            break;
        }
        state.SetIterationTime(parsers.back() / 1000);
    }
    state.counters["parsers_ms"] = median(parsers);
    state.counters["taglib_ms"] = median(taglib);
    state.SetItemsProcessed(state.iterations() * files.size());
}

}  // namespace

int main(int argc, char** argv) {
    mkdir(MEDIA_BENCH_FILES, 0755);
    for (const char* format : kFormats) {
        if (filesOf(format).size() == kTracks)
            continue;
        std::fprintf(stderr, "making %d %s tracks\n", kTracks, format);
        QDir(QString::fromStdString(folderOf(format))).removeRecursively();
        mkdir(folderOf(format).c_str(), 0755);
        const std::string error = TagFixtures::makeLibrary(folderOf(format), format, kTracks);
        if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    for (const char* format : kFormats)
        benchmark::RegisterBenchmark((std::string("BM_Parse/") + format).c_str(), BM_Parse, format)
            ->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* format : kFormats) {
        const std::string name = std::string("BM_Parse/") + format + "/iterations:" + std::to_string(kRounds) + "/manual_time";
        const double parsers = reporter.counter(name, "parsers_ms");
        const double taglib = reporter.counter(name, "taglib_ms");
        std::printf("%s: parsers %.1f ms, TagLib %.1f ms for %d tracks (medians)\n", format, parsers, taglib, kTracks);
        // Throughput: TagLib's time over the parsers'.
        printRatio(std::string("media-parse-") + format, taglib / parsers, ">=", 0.9);
    }
    return 0;
}
