/*
 * Wraps a libswresample context that is built lazily from the first input's format. convert()
 * configures the context, then run() does the work; drain() flushes through the same run().
 * configured_ is true only while swr_ is ready and in_ holds a layout of its own, so each teardown
 * frees both and clears the flag.
 */
#include "pcm/Resampler.h"

#include "pcm/Ffmpeg.h"

namespace pcm {

SampleSpec SampleSpec::s16(uint32_t rate, uint32_t channels) {
    SampleSpec spec{AV_SAMPLE_FMT_S16, {}, static_cast<int>(rate)};
    ff().av_channel_layout_default(&spec.layout, static_cast<int>(channels));
    return spec;
}

Resampler::Resampler(const SampleSpec& out) : out_(out) {
    // Bytes of one frame over all channels, as packed output needs: 16-bit stereo gives 2 * 2 = 4.
    frameBytes_ = ff().av_get_bytes_per_sample(out.format) * out.layout.nb_channels;
}

Resampler::~Resampler() {
    ff().swr_free(&swr_);
    if (configured_) ff().av_channel_layout_uninit(&in_.layout);
}

bool Resampler::configure(const SampleSpec& in) {
    if (configured_ && in.format == in_.format && in.rate == in_.rate && ff().av_channel_layout_compare(&in.layout, &in_.layout) == 0)
        return true;
    ff().swr_free(&swr_);
    if (configured_) ff().av_channel_layout_uninit(&in_.layout);
    configured_ = false;
    // FFmpeg 5.1 takes the layouts through non-const pointers but only reads them.
    AVChannelLayout* inLayout = const_cast<AVChannelLayout*>(&in.layout);
    if (ff().swr_alloc_set_opts2(&swr_, &out_.layout, out_.format, out_.rate, inLayout, in.format, in.rate, 0, nullptr) < 0 ||
        ff().swr_init(swr_) < 0) {
        // swr_free also nulls swr_, so a later configure() or the destructor can free it again
        // without harm.
        ff().swr_free(&swr_);
        return false;
    }
    in_.format = in.format;
    in_.rate = in.rate;
    // A deep copy, because the caller's layout may own memory and be gone by the next comparison.
    ff().av_channel_layout_copy(&in_.layout, &in.layout);
    configured_ = true;
    return true;
}

int Resampler::run(const uint8_t* const* planes, int frames, std::vector<uint8_t>& out) {
    // An upper bound that counts the delayed samples too. With room for 1100 frames of 4 bytes the
    // buffer grows by 4400, and if 1088 come out it is cut back to 4352. An error cuts it back to
    // `start`.
    int room = ff().swr_get_out_samples(swr_, frames);
    if (room <= 0) return 0;
    size_t start = out.size();
    out.resize(start + static_cast<size_t>(room) * frameBytes_);
    uint8_t* dst = out.data() + start;
    int n = ff().swr_convert(swr_, &dst, room, const_cast<const uint8_t**>(planes), frames);
    out.resize(start + static_cast<size_t>(n > 0 ? n : 0) * frameBytes_);
    return n;
}

bool Resampler::convert(const uint8_t* const* planes, int frames, const SampleSpec& in, std::vector<uint8_t>& out) {
    if (frames <= 0) return true;
    if (!configure(in)) return false;
    return run(planes, frames, out) >= 0;
}

void Resampler::drain(std::vector<uint8_t>& out) {
    // Null planes with zero frames tell swr_convert to flush.
    if (configured_) run(nullptr, 0, out);
}

void Resampler::reset() {
    ff().swr_free(&swr_);
    if (configured_) ff().av_channel_layout_uninit(&in_.layout);
    configured_ = false;
}

}  // namespace pcm
