/*
 * Generates a signal sample by sample and encodes it into a file. write sets up the muxer and
 * encoder, then for each block has fill compute and convert the samples, sends the frame to the
 * encoder and lets drain pass finished packets to the muxer. After the last block the encoder is
 * flushed and the trailer written. Each failure returns its reason at once, and Output's
 * destructor releases whatever exists by then.
 */
#include "ToneFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

namespace ToneFile {
namespace {

// Owns what write allocates. FFmpeg's free functions accept null, so an early return at any stage
// is fine. The file is closed before the format context is freed, because freeing the context does
// not close pb; a muxer with AVFMT_NOFILE has no pb opened here.
struct Output {
    AVFormatContext* oc = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~Output() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (oc && !(oc->oformat->flags & AVFMT_NOFILE)) avio_closep(&oc->pb);
        avformat_free_context(oc);
    }
};

// 16-bit where the encoder takes it, so lossless files hold what a 16-bit decode gives back.
AVSampleFormat pickFormat(const AVCodec* encoder) {
    if (!encoder->sample_fmts) return AV_SAMPLE_FMT_S16;
    // The list ends with AV_SAMPLE_FMT_NONE. If neither 16-bit layout is in it, the encoder's
    // first format is used, which fill must be able to write.
    for (const AVSampleFormat* f = encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_S16 || *f == AV_SAMPLE_FMT_S16P) return *f;
    return encoder->sample_fmts[0];
}

// A random number in 0..1 for `key`, the same for the same key.
double hashed(uint64_t key) {
    key += 0x9E3779B97F4A7C15ull;
    key = (key ^ (key >> 30)) * 0xBF58476D1CE4E5B9ull;
    key = (key ^ (key >> 27)) * 0x94D049BB133111EBull;
    key ^= key >> 31;
    // Keeps the top 53 bits, which a double holds exactly, so the result is below 1 and never 1.
    // musicSample relies on this when it scales the result to an array index.
    return static_cast<double>(key >> 11) / static_cast<double>(1ull << 53);
}

// A note of `hz` struck `age` seconds ago: a few harmonics under a quick attack and a decay.
double note(double hz, double age, double decay) {
    if (age < 0) return 0;
    // The attack reaches full level after 1/200 s, 5 ms, which avoids a click at the start. With a
    // decay of 4 the note is down to about 0.14 after half a second.
    const double envelope = std::min(1.0, age * 200) * std::exp(-age * decay);
    const double phase = 2 * M_PI * hz * age;
    return envelope * (std::sin(phase) + 0.4 * std::sin(2 * phase) + 0.15 * std::sin(3 * phase));
}

// For example, -9 gives about 261.6 Hz, the C below A4.
double pitch(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

// Writes `count` frames of the signal from frame `first` into the start of `frame`.
void fill(AVFrame* frame, int count, long first, int rate, const Spec& spec) {
    const int channels = frame->ch_layout.nb_channels;
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(format);
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < channels; ++c) {
            double v = spec.music ? musicSample(c, first + i, rate) : toneSample(c, first + i, rate, spec.rich);
            int plane = planar ? c : 0;
            // Planar formats have one plane per channel; packed ones interleave all channels in
            // plane 0, so frame 3 of channel 1 in stereo is at index 7.
            int index = planar ? i : i * channels + c;
            // Folding planar into packed lets four cases cover eight formats. For any other format
            // the frame keeps the silence write put there.
            switch (av_get_packed_sample_fmt(format)) {
            case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(frame->extended_data[plane])[index] = static_cast<int16_t>(std::lrint(v * 32767)); break;
            case AV_SAMPLE_FMT_S32: reinterpret_cast<int32_t*>(frame->extended_data[plane])[index] = static_cast<int32_t>(std::lrint(v * 2147483647.0)); break;
            case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(frame->extended_data[plane])[index] = static_cast<float>(v); break;
            case AV_SAMPLE_FMT_DBL: reinterpret_cast<double*>(frame->extended_data[plane])[index] = v; break;
            default: break;
            }
        }
    }
}

std::string drain(Output& out, AVStream* st) {
    for (;;) {
        int r = avcodec_receive_packet(out.codec, out.packet);
        // EAGAIN means the encoder wants more input, EOF that it is fully flushed. Both end the
        // loop without error, so write uses this during encoding and after the flush.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
        if (r < 0) return "encoding failed";
        // The muxer may have changed the stream's time base when the header was written, so the
        // timestamps, counted in samples, are converted: 1024 samples at 44100 Hz become 2090 in
        // units of 1/90000 s.
        av_packet_rescale_ts(out.packet, out.codec->time_base, st->time_base);
        out.packet->stream_index = st->index;
        if (av_interleaved_write_frame(out.oc, out.packet) < 0) return "writing a packet failed";
    }
}

}  // namespace

double toneSample(int channel, long frame, int rate, bool rich) {
    const double t = static_cast<double>(frame) / rate;
    const double hz = channel % 2 ? kRightHz : kLeftHz;
    double v = std::sin(2 * M_PI * hz * t);
    if (rich) {
        // Harmonics, a slow vibrato and a little deterministic noise, as music would carry.
        static thread_local std::minstd_rand noise(7);
        // The noise generator runs on from call to call within a thread, so a rich value depends
        // on the calls before it, not on the frame alone. The parts add up to at most 0.95 before
        // scaling.
        v = 0.6 * std::sin(2 * M_PI * hz * t + 0.3 * std::sin(2 * M_PI * 5 * t)) + 0.2 * std::sin(2 * M_PI * 3 * hz * t) +
            0.1 * std::sin(2 * M_PI * 7.3 * hz * t) + 0.1 * (static_cast<double>(noise()) / noise.max() - 0.5);
    }
    return kAmplitude * v;
}

double musicSample(int channel, long frame, int rate) {
    constexpr double beat = 0.5;
    // I, vi, IV, V: the chords' roots in semitones from A4, one chord a bar.
    constexpr int roots[] = {-9, -12, -16, -14};
    constexpr int scale[] = {0, 2, 4, 7, 9, 12, 14, 16};
    const double t = static_cast<double>(frame) / rate;
    // At t = 5.3 s, beatIndex is 10, inBeat 0.3 and bar 2, so the root is -16.
    const long beatIndex = static_cast<long>(t / beat);
    const double inBeat = t - beatIndex * beat;
    const long bar = beatIndex / 4;
    const int root = roots[bar % 4];
    const bool minor = bar % 4 == 1;

    // The phase is the integral of a falling frequency, 50 + 70 * exp(-30 * inBeat) Hz, so the
    // drum drops from 120 Hz towards 50 without a jump in phase.
    const double kick = beatIndex % 2 == 0 ? std::sin(2 * M_PI * (50 * inBeat + 70 / 30.0 * (1 - std::exp(-30 * inBeat)))) * std::exp(-inBeat * 12) : 0;
    // Keyed by the frame alone, so both channels get the same noise and any frame can be computed
    // on its own.
    const double noise = hashed(static_cast<uint64_t>(frame)) * 2 - 1;
    const double snare = beatIndex % 2 == 1 ? noise * std::exp(-inBeat * 25) : 0;
    const double halfBeat = std::fmod(t, beat / 2);
    const double hat = noise * std::exp(-halfBeat * 120) * 0.3;
    const double bass = note(pitch(root - 12), inBeat, 4);
    const double barAge = t - bar * 4 * beat;
    const double chord = (note(pitch(root), barAge, 0.8) + note(pitch(root + (minor ? 3 : 4)), barAge, 0.8) +
                          note(pitch(root + 7), barAge, 0.8)) / 3;
    // A melody note every half beat, drawn anew for every eight bars.
    const long step = static_cast<long>(t / (beat / 2));
    const long phrase = bar / 8;
    // The key repeats every 16 half beats, so a phrase plays its two-bar pattern four times, moved
    // along with the chord roots. The multiplier keeps the keys of different phrases apart.
    const int degree = scale[static_cast<int>(hashed(static_cast<uint64_t>(phrase) * 1000003 + step % 16) * 8)];
    const double melody = note(pitch(root + 12 + degree), t - step * (beat / 2), 6);

    const bool left = channel % 2 == 0;
    const double v = 0.25 * kick + 0.12 * snare + 0.05 * hat + 0.2 * bass + 0.15 * chord +
                     (left ? 0.22 : 0.16) * melody;
    // The parts' upper bounds add up to about 1.15, and fill's integer conversions need values
    // within -1..1.
    return std::max(-1.0, std::min(1.0, v));
}

std::string write(const std::string& path, const Spec& spec) {
    // The muxers' progress lines would mix with what the callers print; they report failures.
    av_log_set_level(AV_LOG_ERROR);
    Output out;
    if (avformat_alloc_output_context2(&out.oc, nullptr, spec.muxer, path.c_str()) < 0) return std::string("no muxer ") + spec.muxer;
    const AVCodec* encoder = avcodec_find_encoder_by_name(spec.encoder);
    if (!encoder) return std::string("no encoder ") + spec.encoder;
    AVStream* st = avformat_new_stream(out.oc, nullptr);
    out.codec = avcodec_alloc_context3(encoder);
    out.frame = av_frame_alloc();
    out.packet = av_packet_alloc();
    if (!st || !out.codec || !out.frame || !out.packet) return "out of memory";
    out.codec->sample_rate = spec.rate;
    av_channel_layout_default(&out.codec->ch_layout, spec.channels);
    out.codec->sample_fmt = pickFormat(encoder);
    out.codec->time_base = AVRational{1, spec.rate};
    if (spec.bitRate) out.codec->bit_rate = spec.bitRate;
    // Such formats store the encoder's setup data in the file header, so the flag must be set
    // before the encoder is opened.
    if (out.oc->oformat->flags & AVFMT_GLOBALHEADER) out.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(out.codec, encoder, nullptr) < 0) return std::string("cannot open encoder ") + spec.encoder;
    // Copied only after opening, when the encoder has filled in its setup data.
    if (avcodec_parameters_from_context(st->codecpar, out.codec) < 0) return "cannot describe the stream";
    st->time_base = out.codec->time_base;
    // A muxer that writes its own files (HLS: the playlist and its segments) gets no output here.
    if (!(out.oc->oformat->flags & AVFMT_NOFILE) && avio_open(&out.oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return "cannot create " + path;
    if (spec.tags && av_dict_parse_string(&out.oc->metadata, spec.tags, "=", ":", 0) < 0) return "bad tags";
    AVDictionary* options = nullptr;
    if (spec.muxerOptions && av_dict_parse_string(&options, spec.muxerOptions, "=", ":", 0) < 0) return "bad muxer options";
    const int header = avformat_write_header(out.oc, &options);
    // The muxer leaves options it did not recognise in the dictionary, so it is freed before the
    // result is checked.
    av_dict_free(&options);
    if (header < 0) return "cannot write the header";

    const long total = std::lround(spec.seconds * spec.rate);
    const bool anySize = encoder->capabilities & (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME);
    const int frameSize = out.codec->frame_size > 0 ? out.codec->frame_size : 1024;
    for (long done = 0; done < total;) {
        // 2.5 s at 44100 Hz are 110250 frames; in blocks of 1024 the last one has 682, followed by
        // 342 silent ones if the encoder needs full frames.
        long n = std::min<long>(frameSize, total - done);
        // The encoder may still hold a reference to the previous buffer, so each turn allocates a
        // new one. Unreferencing also resets the fields, which are therefore set again.
        av_frame_unref(out.frame);
        out.frame->format = out.codec->sample_fmt;
        av_channel_layout_copy(&out.frame->ch_layout, &out.codec->ch_layout);
        out.frame->sample_rate = spec.rate;
        // An encoder of fixed frame sizes gets its last frame padded with silence.
        out.frame->nb_samples = static_cast<int>(anySize ? n : frameSize);
        if (av_frame_get_buffer(out.frame, 0) < 0) return "out of memory";
        av_samples_set_silence(out.frame->extended_data, 0, out.frame->nb_samples, spec.channels, out.codec->sample_fmt);
        fill(out.frame, static_cast<int>(n), done, spec.rate, spec);
        out.frame->pts = done;
        if (avcodec_send_frame(out.codec, out.frame) < 0) return "encoding failed";
        // Draining after each frame keeps the encoder ready for the next; a full one would refuse
        // it, which counts as a failure above.
        std::string e = drain(out, st);
        if (!e.empty()) return e;
        done += n;
    }
    // A null frame starts the flush, which brings out packets the encoder was still holding back.
    // They must reach the muxer before the trailer.
    avcodec_send_frame(out.codec, nullptr);
    std::string e = drain(out, st);
    if (!e.empty()) return e;
    if (av_write_trailer(out.oc) < 0) return "cannot write the trailer";
    return {};
}

}  // namespace ToneFile
