// Reading a folder of tagged tracks with the media parsers beside plain TagLib on the same files:
// 100 tracks of a second each per format, every file opened and read in turn on one thread. The
// parsers do what a scan needs (the metadata map with its sort keys, the album artist, disc and
// picture fields, the codec test); TagLib alone opens each file and reads the length and the common
// fields. Prints the time ratio (parsers / TagLib) per format. The files are made once, in the
// build folder.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QVariantMap>

#include <taglib/fileref.h>

#include <cstdio>
#include <string>

#include "../tests/library/TagFixtures.h"
#include "RatioReporter.h"
#include "library/MediaParserRegistry.h"

namespace {

constexpr int kTracks = 100;
const char* const kFormats[] = {"mp3", "m4a", "flac", "ogg", "wma"};

std::string folderOf(const std::string& format) { return std::string(MEDIA_BENCH_FILES) + "/" + format; }

QStringList filesOf(const std::string& format) {
    const QDir folder(QString::fromStdString(folderOf(format)));
    QStringList files;
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name))
        files << folder.filePath(name);
    return files;
}

void BM_Parsers(benchmark::State& state, const char* format) {
    const QStringList files = filesOf(format);
    for (auto _ : state) {
        for (const QString& path : files) {
            QVariantMap map;
            bool deferred = false;
            const auto parser = Vorlyn::createMediaParser(L"." + QString::fromLatin1(format).toStdWString());
            if (!parser->parseMediaFile(path, nullptr, map, &deferred))
                state.SkipWithError("a track did not parse");
            benchmark::DoNotOptimize(map);
        }
    }
    state.SetItemsProcessed(state.iterations() * files.size());
}

void BM_TagLib(benchmark::State& state, const char* format) {
    const QStringList files = filesOf(format);
    for (auto _ : state) {
        for (const QString& path : files) {
            TagLib::FileRef file(QFile::encodeName(path).constData(), true, TagLib::AudioProperties::Average);
            if (file.isNull() || !file.tag() || !file.audioProperties()) {
                state.SkipWithError("a track did not open");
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
    }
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
    for (const char* format : kFormats) {
        benchmark::RegisterBenchmark((std::string("BM_Parsers/") + format).c_str(), BM_Parsers, format)
            ->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_TagLib/") + format).c_str(), BM_TagLib, format)
            ->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* format : kFormats) {
        const double parsers = reporter.time(std::string("BM_Parsers/") + format + "/real_time");
        const double taglib = reporter.time(std::string("BM_TagLib/") + format + "/real_time");
        std::printf("%s: parsers %.1f ms, TagLib %.1f ms for %d tracks\n", format, parsers, taglib, kTracks);
        // Throughput: TagLib's time over the parsers'.
        printRatio(std::string("media-parse-") + format, taglib / parsers, ">=", 0.9);
    }
    return 0;
}
