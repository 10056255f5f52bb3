// The remote library scan's text work, in rows per second, on a listing of 20000 tracks made in
// memory (six columns, some quoted with commas and doubled quotes, CR LF line ends): the CSV
// scanner alone, reporting to an observer that only counts, and the listing parser turning the
// same text into track maps as the scan's worker does, in 10240-byte chunks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "library/CSVParse.h"
#include "library/RemoteLibraryScanMetadataParse.h"

namespace {

constexpr int kRows = 20000;
constexpr size_t kChunk = 10240;

const std::string& listing() {
    static const std::string text = [] {
        std::string body = "trackId,title,artist,album,trackNumber,duration\r\n";
        for (int row = 1; row <= kRows; ++row) {
            const std::string title =
                row % 10 == 0 ? "\"Song " + std::to_string(row) + ", \"\"live\"\"\"" : "Song " + std::to_string(row);
            body += "t" + std::to_string(row) + "," + title + ",Artist " + std::to_string(row % 97) + ",  Album " +
                    std::to_string(row % 311) + "  ," + std::to_string(row % 12 + 1) + "," +
                    std::to_string(180 + row % 120) + "\r\n";
        }
        return body;
    }();
    return text;
}

class Counter : public Vorlyn::CSVParse::Observe {
public:
    void onField(const char*, int length, int, int) override { bytes += static_cast<size_t>(length); }
    void onRecord(int, int, int, int) override { ++records; }
    void onError(int) override {}
    size_t bytes = 0;
    size_t records = 0;
};

void BM_Scanner(benchmark::State& state) {
    const std::string& text = listing();
    size_t records = 0;
    for (auto _ : state) {
        Counter counter;
        Vorlyn::CSVParse::Parse parser(&counter);
        parser.parse(text.data(), static_cast<int>(text.size()));
        records = counter.records;
        benchmark::DoNotOptimize(counter.bytes);
    }
    if (records != kRows + 1)
        state.SkipWithError("the scanner lost records");
    state.counters["rows/s"] = benchmark::Counter(double(kRows) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(text.size()) * int64_t(state.iterations()));
}

void BM_ListingInChunks(benchmark::State& state) {
    const std::string& text = listing();
    int maps = 0;
    std::vector<char> chunk;
    for (auto _ : state) {
        Vorlyn::RemoteLibraryScanMetadataParse parse;
        QVariantList tracks;
        for (size_t at = 0;; at += kChunk) {
            const size_t count = at < text.size() ? std::min(kChunk, text.size() - at) : 0;
            chunk.assign(text.data() + std::min(at, text.size()), text.data() + std::min(at, text.size()) + count);
            parse.parseChunk(chunk, static_cast<int>(count), &tracks, count == 0);
            if (count == 0)
                break;
        }
        maps = tracks.size();
    }
    if (maps != kRows)
        state.SkipWithError("the parser lost tracks");
    state.counters["rows/s"] = benchmark::Counter(double(kRows) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(text.size()) * int64_t(state.iterations()));
}

BENCHMARK(BM_Scanner)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingInChunks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
