// Fingerprinting speed of the fingerprint layer beside fpcalc (bench/run.sh installs it) on the same
// file: four minutes of a music-like piece as MP3, made once in the build folder. The layer is fed
// as the client's fingerprinter feeds it: the audio layer's decode channel gives 16-bit PCM a second
// at a time, written to "Cantametrix-Q" alone, or to all three algorithms at once, until every
// feature is complete (120 s of audio, the length fpcalc takes by default). Like fpcalc, each run is
// a process of its own (this program, started with --fingerprint), so start-up, decoder and
// library set-up count on both sides. Prints the time per file and the ratio (layer / fpcalc), with
// the ratio of the children's processor time beside it; the in-process times are printed as
// absolute figures.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ProgramBench.h"
#include "RatioReporter.h"
#include "ToneFile.h"
#include "bass/BassControl.h"
#include "bass/bass.h"
#include "gnsdk/gnsdk.h"

namespace {

const std::string kFile = std::string(FINGERPRINT_BENCH_FILES) + "/music-240s.mp3";
const std::vector<std::string> kCantametrix = {"Cantametrix-Q"};
const std::vector<std::string> kAllThree = {"Cantametrix-Q", "MicroFAPI-Q", "NanoFAPI-Q"};

struct Dsp {
    gnsdk_dsp_initialize_fn* initialize = reinterpret_cast<gnsdk_dsp_initialize_fn*>(gnsdk_dsp_get_proc(GNSDK_DSP_INITIALIZE));
    gnsdk_dsp_feature_begin_fn* begin = reinterpret_cast<gnsdk_dsp_feature_begin_fn*>(gnsdk_dsp_get_proc(GNSDK_DSP_FEATURE_BEGIN));
    gnsdk_dsp_feature_write_fn* write = reinterpret_cast<gnsdk_dsp_feature_write_fn*>(gnsdk_dsp_get_proc(GNSDK_DSP_FEATURE_WRITE));
    gnsdk_dsp_feature_end_of_audio_fn* end =
        reinterpret_cast<gnsdk_dsp_feature_end_of_audio_fn*>(gnsdk_dsp_get_proc(GNSDK_DSP_FEATURE_END_OF_AUDIO));
    gnsdk_dsp_feature_data_fn* data = reinterpret_cast<gnsdk_dsp_feature_data_fn*>(gnsdk_dsp_get_proc(GNSDK_DSP_FEATURE_DATA));
};

// The audio layer's lines (the null output's notice in every child would bury the results), shown
// only when fingerprinting fails.
std::string& audioLog() {
    static std::string lines;
    return lines;
}

// The audio layer and the fingerprint layer set up as the client's process has them.
gnsdk_user_handle_t startLayers(const Dsp& dsp) {
    bass::control::setLogSink([](const std::string& line) { audioLog() += "audio: " + line + "\n"; });
    bass::control::forceNullOutput(true);
    BASS_Init(-1, 44100, 0, nullptr, nullptr);
    gnsdk_manager_handle_t manager = nullptr;
    gnsdk_user_handle_t user = nullptr;
    const char licence[] = "tarsek bench licence";
    if (gnsdk_manager_initialize(&manager, licence, sizeof licence) || dsp.initialize(manager) ||
        gnsdk_manager_user_register_new("tarsek-bench", "bench", "1", &user))
        return nullptr;
    return user;
}

// The texts of `algorithms` for the file; empty on any failure.
std::vector<std::string> fingerprintFile(const Dsp& dsp, gnsdk_user_handle_t user, const std::vector<std::string>& algorithms) {
    const HSTREAM stream = BASS_StreamCreateFile(0, kFile.c_str(), 0, 0, BASS_STREAM_DECODE);
    BASS_CHANNELINFO info{};
    if (!stream || !BASS_ChannelGetInfo(stream, &info)) return {};
    std::vector<gnsdk_feature_handle_t> features(algorithms.size());
    bool ok = true;
    for (size_t i = 0; i < algorithms.size(); ++i)
        ok = ok && !dsp.begin(user, algorithms[i].c_str(), info.freq, 16, info.chans, &features[i]);
    std::vector<char> second(static_cast<size_t>(info.freq) * info.chans * 2);
    for (bool complete = false; ok && !complete;) {
        const DWORD n = BASS_ChannelGetData(stream, second.data(), static_cast<DWORD>(second.size()));
        if (n == 0xFFFFFFFF || n == 0) break;
        complete = true;
        for (gnsdk_feature_handle_t feature : features) {
            uint8_t done = 0;
            ok = ok && !dsp.write(feature, second.data(), n, &done);
            complete = complete && done;
        }
    }
    std::vector<std::string> texts;
    for (gnsdk_feature_handle_t feature : features) {
        const char* text = nullptr;
        ok = ok && feature && !dsp.end(feature) && !dsp.data(feature, nullptr, &text) && text;
        if (ok) texts.push_back(text);
        if (feature) gnsdk_dsp_feature_release(feature);
    }
    BASS_StreamFree(stream);
    return ok ? texts : std::vector<std::string>{};
}

// The run of one child: this program with --fingerprint, or fpcalc. Its output is read to the end,
// as a caller of fpcalc would read it.
bool runChild(const std::string& program, const std::vector<std::string>& arguments) {
    Child child = spawnChild(program, arguments, true);
    char bytes[4096];
    while (child.output >= 0 && read(child.output, bytes, sizeof bytes) > 0) {
    }
    if (child.output >= 0) close(child.output);
    return waitForExit(child.pid) == 0;
}

std::string self() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

void BM_InProcess(benchmark::State& state, const std::vector<std::string>* algorithms) {
    static const Dsp dsp;
    static const gnsdk_user_handle_t user = startLayers(dsp);
    for (auto _ : state)
        if (fingerprintFile(dsp, user, *algorithms).size() != algorithms->size()) {
            std::fputs(audioLog().c_str(), stderr);
            state.SkipWithError("fingerprinting failed");
        }
}

// The processor time of the children that have ended, in ms: beside the wall time, a figure a busy
// machine disturbs less.
double childrenCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void runChildren(benchmark::State& state, const std::string& program, const std::vector<std::string>& arguments) {
    const double cpuBefore = childrenCpuMs();
    for (auto _ : state)
        if (!runChild(program, arguments)) state.SkipWithError((program + " failed").c_str());
    state.counters["cpu_ms"] = (childrenCpuMs() - cpuBefore) / static_cast<double>(state.iterations());
}

void BM_Process(benchmark::State& state, const std::vector<std::string>* algorithms) {
    std::vector<std::string> arguments = {"--fingerprint"};
    arguments.insert(arguments.end(), algorithms->begin(), algorithms->end());
    runChildren(state, self(), arguments);
}

void BM_Fpcalc(benchmark::State& state) { runChildren(state, "/usr/bin/fpcalc", {"-length", "120", kFile}); }

// The child's work: one file, the named algorithms, each text on a line.
int fingerprintInThisProcess(int count, char** algorithms) {
    const Dsp dsp;
    const gnsdk_user_handle_t user = startLayers(dsp);
    const std::vector<std::string> texts = fingerprintFile(dsp, user, std::vector<std::string>(algorithms, algorithms + count));
    for (const std::string& text : texts) std::printf("%s\n", text.c_str());
    gnsdk_manager_shutdown();
    BASS_Free();
    if (texts.size() == static_cast<size_t>(count)) return 0;
    std::fputs(audioLog().c_str(), stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--fingerprint") == 0) return fingerprintInThisProcess(argc - 2, argv + 2);

    mkdir(FINGERPRINT_BENCH_FILES, 0755);
    struct stat st {};
    if (stat(kFile.c_str(), &st) != 0) {
        std::fprintf(stderr, "making %s\n", kFile.c_str());
        ToneFile::Spec spec{"mp3", "libmp3lame", 44100, 2, 240, 192000};
        spec.music = true;
        const std::string error = ToneFile::write(kFile, spec);
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", kFile.c_str(), error.c_str());
            return 1;
        }
    }
    if (access("/usr/bin/fpcalc", X_OK) != 0) {
        std::fprintf(stderr, "fpcalc is missing (bash bench/run.sh installs it)\n");
        return 1;
    }
    const struct {
        const char* name;
        const std::vector<std::string>* algorithms;
    } sets[] = {{"cantametrix", &kCantametrix}, {"all-three", &kAllThree}};
    for (const auto& set : sets) {
        benchmark::RegisterBenchmark((std::string("BM_InProcess/") + set.name).c_str(), BM_InProcess, set.algorithms)
            ->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_Process/") + set.name).c_str(), BM_Process, set.algorithms)
            ->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_Fpcalc", BM_Fpcalc)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const std::string fpcalcRun = "BM_Fpcalc/iterations:10/real_time";
    const double fpcalc = reporter.time(fpcalcRun);
    const double fpcalcCpu = reporter.counter(fpcalcRun, "cpu_ms");
    for (const auto& set : sets) {
        const std::string processRun = std::string("BM_Process/") + set.name + "/iterations:10/real_time";
        const double process = reporter.time(processRun);
        const double inProcess = reporter.time(std::string("BM_InProcess/") + set.name + "/iterations:10/real_time");
        if (process > 0 && fpcalc > 0 && fpcalcCpu > 0)
            std::printf("%s: %.0f ms per file in its own process (%.0f ms within a running one), fpcalc %.0f ms; ratio %.2f, "
                        "of processor time %.2f\n",
                        set.name, process, inProcess, fpcalc, process / fpcalc, reporter.counter(processRun, "cpu_ms") / fpcalcCpu);
    }
    const double single = reporter.time("BM_Process/cantametrix/iterations:10/real_time");
    if (single > 0 && fpcalc > 0)
        std::printf("ratio fingerprint-cantametrix-vs-fpcalc %.2f goal <=1.0 %s\n", single / fpcalc,
                    single / fpcalc <= 1.0 ? "met" : "NOT MET");
    return 0;
}
