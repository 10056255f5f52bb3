#include "pcm/Ffmpeg.h"

#include <cstdio>
#include <cstdlib>

#include "loader/SharedLibrary.h"

namespace pcm {
namespace {

struct Loaded {
    Ffmpeg functions{};
    std::string error;
};

// The sonames of the versions the layers were compiled against.
std::string soname(const char* library, int major) { return "lib" + std::string(library) + ".so." + std::to_string(major); }

// Binds a member of `api` to the function of the same name.
#define TARSEK_BIND(library, name) library.bind(api.name, #name)

Loaded load() {
    Loaded loaded;
    Ffmpeg& api = loaded.functions;
    loader::SharedLibrary avutil(soname("avutil", LIBAVUTIL_VERSION_MAJOR));
    TARSEK_BIND(avutil, av_channel_layout_compare);
    TARSEK_BIND(avutil, av_channel_layout_copy);
    TARSEK_BIND(avutil, av_channel_layout_default);
    TARSEK_BIND(avutil, av_channel_layout_uninit);
    TARSEK_BIND(avutil, av_frame_alloc);
    TARSEK_BIND(avutil, av_frame_free);
    TARSEK_BIND(avutil, av_frame_unref);
    TARSEK_BIND(avutil, av_free);
    TARSEK_BIND(avutil, av_freep);
    TARSEK_BIND(avutil, av_get_bytes_per_sample);
    TARSEK_BIND(avutil, av_log_set_level);
    TARSEK_BIND(avutil, av_malloc);
    TARSEK_BIND(avutil, av_rescale_q);
    loader::SharedLibrary avcodec(soname("avcodec", LIBAVCODEC_VERSION_MAJOR));
    TARSEK_BIND(avcodec, av_packet_alloc);
    TARSEK_BIND(avcodec, av_packet_free);
    TARSEK_BIND(avcodec, av_packet_get_side_data);
    TARSEK_BIND(avcodec, av_packet_unref);
    TARSEK_BIND(avcodec, avcodec_alloc_context3);
    TARSEK_BIND(avcodec, avcodec_descriptor_get);
    TARSEK_BIND(avcodec, avcodec_find_decoder);
    TARSEK_BIND(avcodec, avcodec_flush_buffers);
    TARSEK_BIND(avcodec, avcodec_free_context);
    TARSEK_BIND(avcodec, avcodec_get_name);
    TARSEK_BIND(avcodec, avcodec_open2);
    TARSEK_BIND(avcodec, avcodec_parameters_to_context);
    TARSEK_BIND(avcodec, avcodec_receive_frame);
    TARSEK_BIND(avcodec, avcodec_send_packet);
    loader::SharedLibrary avformat(soname("avformat", LIBAVFORMAT_VERSION_MAJOR));
    TARSEK_BIND(avformat, av_find_best_stream);
    TARSEK_BIND(avformat, av_probe_input_buffer2);
    TARSEK_BIND(avformat, av_read_frame);
    TARSEK_BIND(avformat, av_seek_frame);
    TARSEK_BIND(avformat, avformat_alloc_context);
    TARSEK_BIND(avformat, avformat_close_input);
    TARSEK_BIND(avformat, avformat_find_stream_info);
    TARSEK_BIND(avformat, avformat_open_input);
    TARSEK_BIND(avformat, avio_alloc_context);
    TARSEK_BIND(avformat, avio_context_free);
    loader::SharedLibrary swresample(soname("swresample", LIBSWRESAMPLE_VERSION_MAJOR));
    TARSEK_BIND(swresample, swr_alloc_set_opts2);
    TARSEK_BIND(swresample, swr_convert);
    TARSEK_BIND(swresample, swr_free);
    TARSEK_BIND(swresample, swr_get_out_samples);
    TARSEK_BIND(swresample, swr_init);
    for (const loader::SharedLibrary* library : {&avutil, &avcodec, &avformat, &swresample})
        if (loaded.error.empty() && !library->error().empty()) loaded.error = "FFmpeg could not be loaded: " + library->error();
    return loaded;
}

#undef TARSEK_BIND

const Loaded& loaded() {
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
    return l.functions;
}

}  // namespace pcm
