// The folder scan of the local-media scan beside a plain loop over the same folder: 2000 tagged
// tracks of a second each. The scan is FSMediaScanner with its media processor (every batch
// acknowledged at once, as a quick page does, and a full scan each time, so every file is read);
// the loop walks the folder with QDirIterator and, per file, reads the same 128 KiB fingerprint
// and opens the file with TagLib to read its tag. Both run warm, one after the other, in this
// process; it prints files per second of each and their ratio (scan / loop; the aim is 0.8 or
// more). The files are made once, in the build folder.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/library/TagFixtures.h"
#include "RatioReporter.h"
#include "Util/src/Storage.h"
#include "library/FSMediaScanner.h"
#include "library/MediaParserManager.h"
#include "library/MediaProcessor.h"
#include "library/MediaScanTimestampDatabase.h"

namespace {

constexpr int kTracks = 2000;
// What the scan's fingerprint reads of a file.
constexpr qint64 kFingerprintBytes = 128 * 1024;

QString folder() { return QStringLiteral(LIBRARY_SCAN_BENCH_FILES "/tracks"); }

void BM_FolderScan(benchmark::State& state) {
    Vorlyn::MediaScanTimestampDatabase database(QStringLiteral("bench"));
    std::atomic<int> aborts{0};
    int64_t files = 0;
    for (auto _ : state) {
        database.clear();
        Vorlyn::MediaProcessor processor({{QStringLiteral("extension"), QStringList{QStringLiteral("mp3")}}}, &database,
                                         &aborts);
        QObject::connect(&processor, &Vorlyn::MediaProcessor::signalSendMediaProcessorResponse,
                         [&](const QVariantList&, bool, uint id) { processor.finishLocalMediaScanBatch(id); });
        Vorlyn::MediaParserManager parsers;
        Vorlyn::FSMediaScanner scanner(processor, parsers, database, folder());
        scanner.scanMediaLibrary();
        bool outstanding = false;
        processor.finish(outstanding);
        if (processor.uniqueTrackCount() != kTracks)
            state.SkipWithError("the scan did not send every track");
        files += processor.uniqueTrackCount();
    }
    state.SetItemsProcessed(files);
}

void BM_PlainLoop(benchmark::State& state) {
    int64_t files = 0;
    for (auto _ : state) {
        QDirIterator it(folder(), QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                state.SkipWithError("a track did not open");
                break;
            }
            benchmark::DoNotOptimize(QCryptographicHash::hash(file.read(kFingerprintBytes), QCryptographicHash::Md5));
            TagLib::FileRef tagged(QFile::encodeName(path).constData(), true, TagLib::AudioProperties::Average);
            if (tagged.isNull() || !tagged.tag()) {
                state.SkipWithError("a track has no tag");
                break;
            }
            benchmark::DoNotOptimize(tagged.tag()->title().to8Bit(true));
            benchmark::DoNotOptimize(tagged.tag()->artist().to8Bit(true));
            benchmark::DoNotOptimize(tagged.tag()->album().to8Bit(true));
            ++files;
        }
    }
    state.SetItemsProcessed(files);
}

}  // namespace

int main(int argc, char** argv) {
    // The scan's timestamp database lives in a Data folder of the bench's own.
    const std::string home = std::string(LIBRARY_SCAN_BENCH_FILES) + "/home";
    mkdir(LIBRARY_SCAN_BENCH_FILES, 0755);
    mkdir(home.c_str(), 0755);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    if (!Vorlyn::Storage::InitStorageLocations()) {
        std::fprintf(stderr, "the storage folders could not be made under %s\n", home.c_str());
        return 1;
    }
    if (QDir(folder()).entryList(QDir::Files).size() != kTracks) {
        std::fprintf(stderr, "making %d mp3 tracks\n", kTracks);
        QDir(folder()).removeRecursively();
        mkdir(folder().toUtf8().constData(), 0755);
        const std::string error = TagFixtures::makeLibrary(folder().toStdString(), "mp3", kTracks);
        if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    benchmark::RegisterBenchmark("BM_FolderScan", BM_FolderScan)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PlainLoop", BM_PlainLoop)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double scan = reporter.counter("BM_FolderScan/real_time", "items_per_second");
    const double loop = reporter.counter("BM_PlainLoop/real_time", "items_per_second");
    std::printf("files per second: scan %.0f, plain loop %.0f\n", scan, loop);
    printRatio("library-scan", scan / loop, ">=", 0.8);
    return 0;
}
