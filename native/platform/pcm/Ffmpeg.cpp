/*
 * Loads FFmpeg's four libraries into one function table, once per process. Both public functions
 * go through the same static table: loadFfmpeg() reports its error, while ff() treats an error as
 * fatal.
 */
#include "pcm/Ffmpeg.h"

#include <cstdio>
#include <cstdlib>

namespace pcm {
namespace {

using Loaded = loader::Loaded<Ffmpeg>;

// The sonames of the versions the layers were compiled against.
std::string soname(const char* library, int major) { return "lib" + std::string(library) + ".so." + std::to_string(major); }

Loaded load() {
    Loaded loaded{};
    loader::SharedLibrary avutil(soname("avutil", LIBAVUTIL_VERSION_MAJOR));
    // Each base table has its own bind(), so the call must name the base.
    loaded.Avutil::bind(avutil);
    loader::SharedLibrary avcodec(soname("avcodec", LIBAVCODEC_VERSION_MAJOR));
    loaded.Avcodec::bind(avcodec);
    loader::SharedLibrary avformat(soname("avformat", LIBAVFORMAT_VERSION_MAJOR));
    loaded.Avformat::bind(avformat);
    loader::SharedLibrary swresample(soname("swresample", LIBSWRESAMPLE_VERSION_MAJOR));
    loaded.Swresample::bind(swresample);
    // Only the first failing library, in this order, is reported.
    for (const loader::SharedLibrary* library : {&avutil, &avcodec, &avformat, &swresample})
        if (loaded.error.empty() && !library->error().empty()) loaded.error = "FFmpeg could not be loaded: " + library->error();
    return loaded;
}

const Loaded& loaded() {
    // The language runs this initialiser once even when threads race here, and a failed load is
    // kept as well, never retried.
    static const Loaded once = load();
    return once;
}

}  // namespace

bool loadFfmpeg(std::string* error) {
    const Loaded& l = loaded();
    if (error) *error = l.error;
    return l.error.empty();
}

const Ffmpeg& ff() {
    const Loaded& l = loaded();
    if (!l.error.empty()) {
        std::fprintf(stderr, "%s\n", l.error.c_str());
        std::abort();
    }
    return l;
}

}  // namespace pcm
