#pragma once
// Converts audio between sample formats, channel layouts and rates (libswresample), appending the
// converted frames to a byte buffer. Shared by the audio layer and the fingerprint layer. The output side is fixed at construction; the input side may
// change between calls (a stream whose rate or layout changes midway), which re-creates the context.
// Thread: one caller at a time.

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <cstdint>
#include <vector>

struct SwrContext;

namespace pcm {

struct SampleSpec {
    AVSampleFormat format;
    AVChannelLayout layout;
    int rate;

    // Interleaved 16-bit samples, `channels` in FFmpeg's default order for that count.
    static SampleSpec s16(uint32_t rate, uint32_t channels);
};

class Resampler {
public:
    // `out.layout` is in FFmpeg's native order (av_channel_layout_default), which owns no memory.
    explicit Resampler(const SampleSpec& out);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Appends the conversion of `frames` input frames (one pointer per plane, or one for packed
    // formats). False when the input cannot be converted (nothing is appended).
    bool convert(const uint8_t* const* planes, int frames, const SampleSpec& in, std::vector<uint8_t>& out);
    // Appends what the resampler still holds back (a rate conversion's delay), at the end of a stream.
    void drain(std::vector<uint8_t>& out);
    // Drops what the resampler holds back, after a seek.
    void reset();

private:
    bool configure(const SampleSpec& in);
    int run(const uint8_t* const* planes, int frames, std::vector<uint8_t>& out);

    SampleSpec out_;
    int frameBytes_;
    SwrContext* swr_ = nullptr;
    SampleSpec in_{};
    bool configured_ = false;
};

}  // namespace pcm
