// Decoding speed of the audio layer's decode channels beside a libavcodec decode loop in the same
// process on the same files: ten minutes of a rich tone as MP3, AAC (in MP4) and FLAC, decoded as
// fast as possible to interleaved 16-bit PCM (the loop converts with libswresample, as the layer
// hands out 16-bit samples too), one thread each, files opened and closed in the timing on both
// sides. Prints the throughput ratio (layer / libavcodec) per format against its goal of at least
// 1.0. The files are made once, in the build folder.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "ToneFile.h"
#include "RatioReporter.h"
#include "bass/BassControl.h"
#include "bass/bass.h"

namespace {

// The length goes into both the tone's spec and the file's name, so a new whole number of seconds
// makes new files instead of reusing the old ones.
constexpr double kSeconds = 600;

// `name` serves three ends: the file's extension (except for "aac"), the suffix of the benchmark's
// name and the label in the printed results.
struct File {
    const char* name;
    ToneFile::Spec spec;
};

const File kFiles[] = {
    {"mp3", {"mp3", "libmp3lame", 44100, 2, kSeconds, 192000, true}},
    {"aac", {"ipod", "aac", 44100, 2, kSeconds, 192000, true}},
    {"flac", {"flac", "flac", 44100, 2, kSeconds, 0, true}},
};

// With 600 seconds, "flac" gives "rich-600s.flac" and "aac" gives "rich-600s.m4a", its container's
// extension.
std::string pathOf(const File& f) {
    return std::string(BASS_BENCH_FILES) + "/rich-" + std::to_string(static_cast<int>(kSeconds)) + "s." + (f.name == std::string("aac") ? "m4a" : f.name);
}

void BM_Layer(benchmark::State& state, const File* f) {
    const std::string path = pathOf(*f);
    // One second of 16-bit stereo at 44100 Hz: 44100 * 2 channels * 2 bytes = 176400.
    std::vector<char> second(176400);
    int64_t bytes = 0;
    for (auto _ : state) {
        HSTREAM h = BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
        if (!h) {
            state.SkipWithError("the file does not open");
            return;
        }
        // The end of the stream comes as the error value, (DWORD)-1, not as a short or zero count;
        // it is tested before the addition, so it never enters the sum.
        for (DWORD n; (n = BASS_ChannelGetData(h, second.data(), static_cast<DWORD>(second.size()))) != 0xFFFFFFFF;) bytes += n;
        BASS_StreamFree(h);
    }
    state.SetBytesProcessed(bytes);
}

// Decodes the whole file to interleaved 16-bit PCM; the bytes of PCM made, or -1.
int64_t decodeWithLibavcodec(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return -1;
    // Stays -1 until every step of the setup has succeeded, so a failure at any of them falls
    // through to the one cleanup below and is still reported.
    int64_t bytes = -1;
    const AVCodec* codec = nullptr;
    const int stream = avformat_find_stream_info(format, nullptr) < 0
                           ? -1
                           : av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    AVCodecContext* context = stream < 0 ? nullptr : avcodec_alloc_context3(codec);
    // Has to be set before avcodec_open2, which starts the decoder's threads.
    if (context)
        context->thread_count = 1;
    SwrContext* resampler = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint8_t> pcm;
    // The order matters: the layout, rate and sample format given to the resampler are known only
    // once the parameters are copied and the decoder is open. Input and output differ in sample
    // format alone.
    if (context && avcodec_parameters_to_context(context, format->streams[stream]->codecpar) >= 0 &&
        avcodec_open2(context, codec, nullptr) >= 0 &&
        swr_alloc_set_opts2(&resampler, &context->ch_layout, AV_SAMPLE_FMT_S16, context->sample_rate,
                            &context->ch_layout, context->sample_fmt, context->sample_rate, 0, nullptr) >= 0 &&
        swr_init(resampler) >= 0) {
        bytes = 0;
        const auto drain = [&] {
            while (avcodec_receive_frame(context, frame) >= 0) {
                const int channels = context->ch_layout.nb_channels;
                // As the rate does not change, a frame gives as many samples as it holds: 1152
                // stereo samples need 1152 * 2 * 2 = 4608 bytes. The buffer is kept between
                // frames, so it seldom allocates.
                pcm.resize(static_cast<size_t>(frame->nb_samples) * static_cast<size_t>(channels) * 2);
                uint8_t* out = pcm.data();
                const int samples = swr_convert(resampler, &out, frame->nb_samples,
                                                const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
                if (samples > 0)
                    bytes += int64_t(samples) * channels * 2;
            }
        };
        // One packet can yield several frames or none, hence the drain after each one sent. The
        // unref also covers packets of other streams, such as an embedded picture.
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(context, packet) >= 0)
                drain();
            av_packet_unref(packet);
        }
        // The null packet marks the end of input, and the decoder then releases the frames it
        // still holds back; without it the tail would be missing from the count.
        avcodec_send_packet(context, nullptr);
        drain();
    }
    // These calls accept null pointers, so they suit a setup that stopped halfway.
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&resampler);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return bytes;
}

void BM_Libavcodec(benchmark::State& state, const File* f) {
    const std::string path = pathOf(*f);
    int64_t bytes = 0;
    for (auto _ : state) {
        const int64_t made = decodeWithLibavcodec(path);
        if (made <= 0) {
            state.SkipWithError("libavcodec did not decode the file");
            return;
        }
        bytes += made;
    }
    state.SetBytesProcessed(bytes);
}

}  // namespace

int main(int argc, char** argv) {
    mkdir(BASS_BENCH_FILES, 0755);
    for (const File& f : kFiles) {
        struct stat st {};
        // An existing file is taken by its name alone: after a change of bitrate or encoder in
        // `kFiles`, delete the old file to have it made again.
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
    // Loaded before any stream is created, since BASS_StreamCreateFile consults the plugins for
    // formats the core library does not decode.
    BASS_PluginLoad("bassflac.dll", 0);
    BASS_PluginLoad("bass_aac.dll", 0);
    for (const File& f : kFiles) {
        // The pointer is kept until the benchmarks run, which is fine because `kFiles` is static.
        benchmark::RegisterBenchmark((std::string("BM_Layer/") + f.name).c_str(), BM_Layer, &f)
            ->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_Libavcodec/") + f.name).c_str(), BM_Libavcodec, &f)
            ->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const File& f : kFiles) {
        // The suffix comes from Iterations(3) and UseRealTime() above; change them together, or
        // the lookup no longer matches the run's name.
        const double layer = reporter.time(std::string("BM_Layer/") + f.name + "/iterations:3/real_time");
        const double peer = reporter.time(std::string("BM_Libavcodec/") + f.name + "/iterations:3/real_time");
        std::printf("%s: layer %.0f ms, libavcodec %.0f ms for %.0f s of audio\n", f.name, layer, peer, kSeconds);
        // Both sides decode the same audio, so the inverse ratio of times is the ratio of
        // throughputs: 500 ms for the layer against 600 ms gives 1.2.
        printRatio(std::string("bass-decode-") + f.name, peer / layer, ">=", 1.0);
    }
    BASS_Free();
    return 0;
}
