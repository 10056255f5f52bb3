// The player's path for a segment, a transport-stream filter filling a segment buffer (a fresh
// filter and buffer per segment, as the player makes them), beside FFmpeg's mpegts demuxer on the
// same bytes: a minute of a rich tone as AAC in a transport stream (as HLS segments carry it), made
// once in the build folder. FFmpeg's reads the bytes from memory through its I/O layer and hands
// out packets (no decoding). Each runs on whole-segment writes and on 1316-byte ones (seven
// packets, a common network read). Prints the throughput ratio (player's path / FFmpeg's) per write
// size against its goal of at least 2, and beside it our demultiplexer alone (a builder that only
// counts the audio).

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "ToneFile.h"
#include "audio/MPEG2TSFilter.h"

namespace {

constexpr double kSeconds = 60;
std::vector<char> g_segment;

std::string segmentPath() { return std::string(TS_BENCH_FILES) + "/rich-60s.ts"; }

// 0 for a whole segment at once.
size_t pieceOf(const benchmark::State& state) { return static_cast<size_t>(state.range(0)); }

// Takes the audio as FFmpeg's packets are taken: counted, not kept.
class CountingBuilder : public Vorlyn::Audio::SegmentBufferBuilder {
public:
    int32_t write(const uint8_t*, uint32_t length) override {
        bytes += length;
        return static_cast<int32_t>(length);
    }
    size_t bytes = 0;
};

template <bool intoBuffer>
void BM_Filter(benchmark::State& state) {
    const size_t piece = pieceOf(state) ? pieceOf(state) : g_segment.size();
    size_t audio = 0;
    for (auto _ : state) {
        auto buffer = std::make_shared<Vorlyn::Audio::SegmentBuffer>(0, 0);
        auto counter = std::make_shared<CountingBuilder>();
        auto builder = intoBuffer ? std::make_shared<Vorlyn::Audio::SegmentBufferBuilder>() : counter;
        builder->setSegmentBuffer(buffer);
        Vorlyn::Audio::MPEG2TSFilter filter(builder);
        for (size_t at = 0; at < g_segment.size(); at += piece) {
            unsigned written = 0;
            filter.write(g_segment.data() + at, static_cast<unsigned>(std::min(piece, g_segment.size() - at)), &written);
        }
        audio = intoBuffer ? buffer->size() : counter->bytes;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_segment.size()));
    state.counters["audio_bytes"] = static_cast<double>(audio);
}

struct Reader {
    size_t at = 0;
    size_t piece = 0;
};

int readPiece(void* opaque, uint8_t* to, int size) {
    auto* reader = static_cast<Reader*>(opaque);
    const size_t left = g_segment.size() - reader->at;
    if (left == 0)
        return AVERROR_EOF;
    const size_t n = std::min({left, reader->piece, static_cast<size_t>(size)});
    std::copy_n(g_segment.data() + reader->at, n, to);
    reader->at += n;
    return static_cast<int>(n);
}

void BM_Ffmpeg(benchmark::State& state) {
    const size_t piece = pieceOf(state) ? pieceOf(state) : g_segment.size();
    const AVInputFormat* mpegts = av_find_input_format("mpegts");
    size_t audio = 0;
    for (auto _ : state) {
        Reader reader{0, piece};
        auto* io = avio_alloc_context(static_cast<uint8_t*>(av_malloc(piece)), static_cast<int>(piece), 0, &reader,
                                      &readPiece, nullptr, nullptr);
        AVFormatContext* format = avformat_alloc_context();
        format->pb = io;
        if (avformat_open_input(&format, nullptr, mpegts, nullptr) < 0) {
            state.SkipWithError("the demuxer does not open the segment");
            return;
        }
        AVPacket* packet = av_packet_alloc();
        audio = 0;
        while (av_read_frame(format, packet) >= 0) {
            audio += static_cast<size_t>(packet->size);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&format);
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_segment.size()));
    state.counters["audio_bytes"] = static_cast<double>(audio);
}

}  // namespace

int main(int argc, char** argv) {
    mkdir(TS_BENCH_FILES, 0755);
    struct stat st {};
    if (stat(segmentPath().c_str(), &st) != 0) {
        std::fprintf(stderr, "making %s\n", segmentPath().c_str());
        const std::string error = ToneFile::write(segmentPath(), {"mpegts", "aac", 44100, 2, kSeconds, 128000, true});
        if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    std::ifstream file(segmentPath(), std::ios::binary);
    g_segment.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    benchmark::RegisterBenchmark("BM_Filter", BM_Filter<false>)->Arg(0)->Arg(1316)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Ffmpeg", BM_Ffmpeg)->Arg(0)->Arg(1316)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_FilterIntoSegmentBuffer", BM_Filter<true>)->Arg(0)->Arg(1316)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* piece : {"0", "1316"}) {
        const double player = reporter.time(std::string("BM_FilterIntoSegmentBuffer/") + piece);
        const double alone = reporter.time(std::string("BM_Filter/") + piece);
        const double ffmpeg = reporter.time(std::string("BM_Ffmpeg/") + piece);
        const std::string writes = std::string(piece) == "0" ? "whole-segment" : "1316-byte";
        std::printf("%s writes of %zu bytes: player's path %.2f ms, FFmpeg %.2f ms; demultiplexer alone %.2f ms "
                    "(%.2f of FFmpeg's throughput)\n",
                    writes.c_str(), g_segment.size(), player, ffmpeg, alone, ffmpeg / alone);
        printRatio("ts-demux-player-path-" + writes, ffmpeg / player, ">=", 2);
    }
    return 0;
}
