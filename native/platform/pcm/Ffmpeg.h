#pragma once
// FFmpeg's functions as the audio and fingerprint layers call them, loaded with FFmpeg's libraries
// when the first decoder or resampler is made: FFmpeg names over a hundred libraries, and loading
// them at every start would be paid by processes that never decode (the web process) and by the
// program's first paint.
// Thread: any.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <string>

#include "loader/SharedLibrary.h"

namespace pcm {

// The functions the layers call, one list for each of FFmpeg's libraries they are looked up in.
#define TARSEK_AVUTIL_FUNCTIONS(F) \
    F(av_channel_layout_compare) F(av_channel_layout_copy) F(av_channel_layout_default) \
    F(av_channel_layout_uninit) F(av_frame_alloc) F(av_frame_free) F(av_frame_unref) F(av_free) \
    F(av_freep) F(av_get_bytes_per_sample) F(av_log_set_level) F(av_malloc) F(av_rescale_q)
#define TARSEK_AVCODEC_FUNCTIONS(F) \
    F(av_packet_alloc) F(av_packet_free) F(av_packet_get_side_data) F(av_packet_unref) \
    F(avcodec_alloc_context3) F(avcodec_descriptor_get) F(avcodec_find_decoder) F(avcodec_flush_buffers) \
    F(avcodec_free_context) F(avcodec_get_name) F(avcodec_open2) F(avcodec_parameters_to_context) \
    F(avcodec_receive_frame) F(avcodec_send_packet)
#define TARSEK_AVFORMAT_FUNCTIONS(F) \
    F(av_find_best_stream) F(av_probe_input_buffer2) F(av_read_frame) F(av_seek_frame) \
    F(avformat_alloc_context) F(avformat_close_input) F(avformat_find_stream_info) \
    F(avformat_open_input) F(avio_alloc_context) F(avio_context_free)
#define TARSEK_SWRESAMPLE_FUNCTIONS(F) \
    F(swr_alloc_set_opts2) F(swr_convert) F(swr_free) F(swr_get_out_samples) F(swr_init)

// A table of each library's functions, and FFmpeg's as one.
struct Avutil {
    TARSEK_LOADED_FUNCTIONS(TARSEK_AVUTIL_FUNCTIONS)
};
struct Avcodec {
    TARSEK_LOADED_FUNCTIONS(TARSEK_AVCODEC_FUNCTIONS)
};
struct Avformat {
    TARSEK_LOADED_FUNCTIONS(TARSEK_AVFORMAT_FUNCTIONS)
};
struct Swresample {
    TARSEK_LOADED_FUNCTIONS(TARSEK_SWRESAMPLE_FUNCTIONS)
};
struct Ffmpeg : Avutil, Avcodec, Avformat, Swresample {};

// Loads FFmpeg at the first call; afterwards answers at once. False when a library or function is
// missing, with `error` (when given) saying which: every later call gives the same answer.
bool loadFfmpeg(std::string* error = nullptr);

// The functions, for code that runs only after loadFfmpeg() succeeded (a decoder or resampler
// exists). Ends the process if FFmpeg is not loaded, as the program would once have refused to start.
const Ffmpeg& ff();

}  // namespace pcm
