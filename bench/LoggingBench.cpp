// Log lines per second through LogStream into the log file, beside a plain std::ofstream writer of
// lines of the same shape flushed per line; prints the ratio of the two.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "RatioReporter.h"
#include "Util/src/LogStream.h"
#include "Util/src/Storage.h"

namespace {

// Set in main before the benchmarks run; registering them at static initialization does not call
// them, so the path is ready when it is read.
std::string g_plainPath;

void BM_LogStreamToFile(benchmark::State& state) {
    int64_t i = 0;
    for (auto _ : state)
        VORLYN_LOG(Vorlyn::Logging::Info, "LoggingBench") << "benchmark line " << ++i << " with some text after it";
    // One item per line logged; the library turns this into the items_per_second counter that main
    // reads by name.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogStreamToFile);

void BM_PlainOfstream(benchmark::State& state) {
    // The library may call this function several times while it settles on an iteration count;
    // append mode adds to the same file each time instead of truncating it.
    std::ofstream out(g_plainPath, std::ios::app);
    int64_t i = 0;
    // Built once outside the timed loop, so an iteration pays only for formatting the number and
    // writing the line.
    const std::string prefix =
        "261212:023307      Browser INFO in LoggingBench line 27, function BM_LogStreamToFile : benchmark line ";
    for (auto _ : state) {
        out << prefix << ++i << " with some text after it" << '\n';
        // Hands each line to the system on its own; without it the stream's buffer would gather
        // many lines into one write.
        out.flush();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainOfstream);

}  // namespace

int main(int argc, char** argv) {
    // Declared first in main, so the folder outlives the benchmarks and is removed when main
    // returns.
    QTemporaryDir home;
    setenv("HOME", home.path().toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", (home.path() + "/share").toUtf8().constData(), 1);
    QCoreApplication::setApplicationName(QStringLiteral("Tarsek Music"));
    if (!Vorlyn::Storage::InitStorageLocations())
        return 1;
    g_plainPath = (home.path() + "/plain.log").toStdString();

    Vorlyn::Logging& logging = Vorlyn::Logging::instance();
    logging.setProcessName(QStringLiteral("browser"));
    QObject::connect(&logging, &Vorlyn::Logging::log, &logging.logFileManager(), &Vorlyn::LogFileManager::log);
    logging.logFileManager().initPaths();
    logging.logFileManager().startNewLogFile();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.counter("BM_LogStreamToFile", "items_per_second");
    const double plain = reporter.counter("BM_PlainOfstream", "items_per_second");
    // Both rates must be positive, which also rules out dividing by zero. 500000 against 1000000
    // lines per second prints 0.500; above 1 LogStream is the faster.
    if (ours > 0 && plain > 0)
        std::printf("LogStream lines/s: %.0f, std::ofstream lines/s: %.0f, ratio LogStream/ofstream: %.3f\n", ours,
                    plain, ours / plain);
    benchmark::Shutdown();
    return 0;
}
