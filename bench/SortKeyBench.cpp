// The sort key of one name against the name's length: titles of "x the " repeated, from 1 KB to
// 1 MB, under an English interface, where every repetition holds an article to take out. Prints
// the time per byte at each length, and the ratio of the longest's to the shortest's, which stays
// near 1 when the work grows in step with the name.

#include <benchmark/benchmark.h>

#include <QString>

#include <cstdio>
#include <string>

#include "RatioReporter.h"
#include "Util/src/Globalization.h"
#include "library/MediaUtil.h"

namespace {

const int kSizes[] = {1 << 10, 1 << 14, 1 << 17, 1 << 20};

QString nameOf(int bytes) {
    const QString unit = QStringLiteral("x the ");
    QString name;
    name.reserve(bytes);
    while (name.size() + unit.size() <= bytes) name += unit;
    return name;
}

void BM_SortKey(benchmark::State& state) {
    const QString name = nameOf(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Vorlyn::makeSortName(name, Vorlyn::Globalization::en_US));
    state.SetBytesProcessed(state.iterations() * name.size());
}

}  // namespace

int main(int argc, char** argv) {
    auto* bench = benchmark::RegisterBenchmark("BM_SortKey", BM_SortKey)->UseRealTime()->Unit(benchmark::kMicrosecond);
    for (int size : kSizes) bench->Arg(size);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double first = 0;
    double last = 0;
    for (int size : kSizes) {
        const double micros = reporter.time("BM_SortKey/" + std::to_string(size) + "/real_time");
        if (micros <= 0) continue;
        const double nanosPerByte = micros * 1000.0 / size;
        std::printf("sort key of a %7d-byte name: %.2f ns per byte\n", size, nanosPerByte);
        if (first == 0) first = nanosPerByte;
        last = nanosPerByte;
    }
    if (first > 0)
        std::printf("ratio sort_key_per_byte_1MB_to_1KB %.2f goal <2 %s\n", last / first, last / first < 2 ? "met" : "NOT MET");
    return 0;
}
