// The folder scan of the local-media scan beside a plain loop over the same folder: 2000 tagged
// tracks of a second each. The scan is FSMediaScanner with its media processor (every batch
// acknowledged at once, as a quick page does, and a full scan each time, so every file is read);
// the loop walks the folder with QDirIterator and, per file, reads the same 128 KiB fingerprint
// and opens the file with TagLib to read its tag. Both run warm, one after the other, in this
// process, in turn within each round; it prints the median files per second of each and their
// ratio (scan / loop; the aim is 0.8 or more). The files are made once, in the build folder.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../tests/library/TagFixtures.h"
#include "RatioReporter.h"
#include "Util/src/Storage.h"
#include "library/FSMediaScanner.h"
#include "library/MediaParserManager.h"
#include "library/MediaProcessor.h"
#include "library/MediaScanTimestampDatabase.h"

namespace {

constexpr int kTracks = 2000;
// Rounds of the scan and the loop in turn; the medians of a dozen are steady on a loaded machine.
constexpr int kRounds = 12;
// What the scan's fingerprint reads of a file.
constexpr qint64 kFingerprintBytes = 128 * 1024;

QString folder() { return QStringLiteral(LIBRARY_SCAN_BENCH_FILES "/tracks"); }

// One scan of the folder; false when it did not send every track.
bool scanFolder(Vorlyn::MediaScanTimestampDatabase& database) {
    std::atomic<int> aborts{0};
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
    return processor.uniqueTrackCount() == kTracks;
}

// The plain loop over the folder; false when a track did not open or has no tag.
bool readFolder() {
    QDirIterator it(folder(), QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        benchmark::DoNotOptimize(QCryptographicHash::hash(file.read(kFingerprintBytes), QCryptographicHash::Md5));
        TagLib::FileRef tagged(QFile::encodeName(path).constData(), true, TagLib::AudioProperties::Average);
        if (tagged.isNull() || !tagged.tag())
            return false;
        benchmark::DoNotOptimize(tagged.tag()->title().to8Bit(true));
        benchmark::DoNotOptimize(tagged.tag()->artist().to8Bit(true));
        benchmark::DoNotOptimize(tagged.tag()->album().to8Bit(true));
        ++files;
    }
    return files == kTracks;
}

double secondsOf(const std::function<bool()>& run, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = run() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The scan and the loop in turn, so that both meet the same load of a shared machine; each
// iteration's manual time is the scan's, and the medians of both are kept.
void BM_FolderScan(benchmark::State& state) {
    Vorlyn::MediaScanTimestampDatabase database(QStringLiteral("bench"));
    std::vector<double> scans, loops;
    for (auto _ : state) {
        bool ok = true;
        scans.push_back(secondsOf([&] { return scanFolder(database); }, ok));
        loops.push_back(secondsOf(readFolder, ok));
        if (!ok) {
            state.SkipWithError("a track was not read");
            break;
        }
        state.SetIterationTime(scans.back());
    }
    state.counters["scan_files_per_s"] = kTracks / median(scans);
    state.counters["loop_files_per_s"] = kTracks / median(loops);
    state.SetItemsProcessed(state.iterations() * kTracks);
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
    benchmark::RegisterBenchmark("BM_FolderScan", BM_FolderScan)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string name = "BM_FolderScan/iterations:" + std::to_string(kRounds) + "/manual_time";
    const double scan = reporter.counter(name, "scan_files_per_s");
    const double loop = reporter.counter(name, "loop_files_per_s");
    std::printf("files per second, medians of %d rounds: scan %.0f, plain loop %.0f\n", kRounds, scan, loop);
    printRatio("library-scan", scan / loop, ">=", 0.8);
    return 0;
}
