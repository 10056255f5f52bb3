// Decoding speed of the audio layer's decode channels beside the ffmpeg command on the same files:
// ten minutes of a rich tone as MP3, AAC (in MP4) and FLAC, decoded as fast as possible to 16-bit
// PCM (ffmpeg's null muxer takes 16-bit PCM too, so both do the same work), one thread each.
// Prints the throughput ratio (layer / ffmpeg) per format. The files are made once, in the build folder.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ToneFile.h"
#include "RatioReporter.h"
#include "bass/BassControl.h"
#include "bass/bass.h"

namespace {

constexpr double kSeconds = 600;

struct File {
    const char* name;
    ToneFile::Spec spec;
};

const File kFiles[] = {
    {"mp3", {"mp3", "libmp3lame", 44100, 2, kSeconds, 192000, true}},
    {"aac", {"ipod", "aac", 44100, 2, kSeconds, 192000, true}},
    {"flac", {"flac", "flac", 44100, 2, kSeconds, 0, true}},
};

std::string pathOf(const File& f) {
    return std::string(BASS_BENCH_FILES) + "/rich-" + std::to_string(static_cast<int>(kSeconds)) + "s." + (f.name == std::string("aac") ? "m4a" : f.name);
}

void BM_Layer(benchmark::State& state, const File* f) {
    const std::string path = pathOf(*f);
    std::vector<char> second(176400);
    int64_t bytes = 0;
    for (auto _ : state) {
        HSTREAM h = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
        if (!h) {
            state.SkipWithError("the file does not open");
            return;
        }
        for (DWORD n; (n = BASS_ChannelGetData(h, second.data(), static_cast<DWORD>(second.size()))) != 0xFFFFFFFF;) bytes += n;
        BASS_StreamFree(h);
    }
    state.SetBytesProcessed(bytes);
}

void BM_Ffmpeg(benchmark::State& state, const File* f) {
    const std::string cmd = "ffmpeg -nostdin -loglevel error -threads 1 -i '" + pathOf(*f) + "' -f null -";
    for (auto _ : state)
        if (system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
}

}  // namespace

int main(int argc, char** argv) {
    mkdir(BASS_BENCH_FILES, 0755);
    for (const File& f : kFiles) {
        struct stat st {};
        if (stat(pathOf(f).c_str(), &st) == 0) continue;
        std::fprintf(stderr, "making %s\n", pathOf(f).c_str());
        std::string error = ToneFile::write(pathOf(f), f.spec);
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", f.name, error.c_str());
            return 1;
        }
    }
    bass::control::forceNullOutput(true);
    BASS_Init(-1, 44100, 0, nullptr, nullptr);
    BASS_PluginLoad("bassflac.dll", 0);
    BASS_PluginLoad("bass_aac.dll", 0);
    for (const File& f : kFiles) {
        benchmark::RegisterBenchmark((std::string("BM_Layer/") + f.name).c_str(), BM_Layer, &f)
            ->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_Ffmpeg/") + f.name).c_str(), BM_Ffmpeg, &f)
            ->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const File& f : kFiles) {
        const double layer = reporter.time(std::string("BM_Layer/") + f.name + "/iterations:3/real_time");
        const double ffmpeg = reporter.time(std::string("BM_Ffmpeg/") + f.name + "/iterations:3/real_time");
        if (layer > 0 && ffmpeg > 0)
            std::printf("%s: throughput ratio (layer / ffmpeg) %.2f  (%.0f ms vs %.0f ms for %.0f s of audio)\n", f.name,
                        ffmpeg / layer, layer, ffmpeg, kSeconds);
    }
    BASS_Free();
    return 0;
}
