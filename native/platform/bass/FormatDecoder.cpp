/*
 * Turns the audio stream of a container into PCM by joining FFmpeg's demuxer and decoder to a byte
 * source. Opening probes the content, picks the stream, checks the format and its plug-in, opens
 * the codec, and only then builds the decoder and finds its length. Decoding then pulls one frame
 * at a time, feeding packets as the codec asks for them, while seeking moves the demuxer or
 * replaces it. Container, codec and stream pointer belong together and are swapped in one step.
 * Length scans use another reader of the source, so the playing position stays put.
 */
#include "bass/FormatDecoder.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "bass/Log.h"
#include "bass/Plugins.h"
#include "pcm/Ffmpeg.h"

namespace bass {

using pcm::ff;

// One container opened over a byte source through a custom I/O context.
class Container {
public:
    // Closing the input leaves a custom I/O context alone, so its buffer and the context are freed
    // here, after the demuxer that uses them. The buffer is freed through io because FFmpeg may
    // have replaced the one first allocated. Each step copes with null, as after an open that
    // failed halfway.
    ~Container() {
        ff().avformat_close_input(&ctx);
        if (io) ff().av_freep(&io->buffer);
        ff().avio_context_free(&io);
    }

    // Probes the content (no file name is given, so the extension never decides) or opens it as
    // `forced`, then reads the stream parameters.
    bool open(std::unique_ptr<ByteSource> s, const AVInputFormat* forced) {
        // The container owns the source from here on, even when opening fails.
        source = std::move(s);
        constexpr int kBufferSize = 64 * 1024;
        auto* buffer = static_cast<unsigned char*>(ff().av_malloc(kBufferSize));
        io = ff().avio_alloc_context(buffer, kBufferSize, 0, source.get(), &Container::readPacket, nullptr, &Container::seek);
        if (!io) {
            // Without a context nothing else owns the buffer yet.
            ff().av_free(buffer);
            return false;
        }
        ctx = ff().avformat_alloc_context();
        if (!ctx) return false;
        ctx->pb = io;
        ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
        const AVInputFormat* format = forced;
        if (!format && ff().av_probe_input_buffer2(io, &format, "", nullptr, 0, 0) < 0) return false;
        // Opening reads a file's end where it can (ID3v1 and APE tags, Ogg's last timestamp), and a
        // download would wait there for its whole body: one still arriving is opened as a stream.
        // MP4 needs its index, wherever it is.
        if (!source->whole() && std::strcmp(format->name, "mov,mp4,m4a,3gp,3g2,mj2") != 0) io->seekable = 0;
        const bool opened =
            ff().avformat_open_input(&ctx, "", format, nullptr) == 0 && ff().avformat_find_stream_info(ctx, nullptr) >= 0;
        // Seeking is allowed again once the headers are read, so that later seeks work on a
        // download too.
        io->seekable = AVIO_SEEKABLE_NORMAL;
        return opened;
    }

    // Compares the whole name: FFmpeg calls its MP4 demuxer by the full comma-separated list, so
    // "mp4" alone would not match. Needs an opened ctx.
    bool named(const char* name) const { return std::strcmp(ctx->iformat->name, name) == 0; }

    // Destroyed after the destructor's body has run, so the I/O context never outlives the source
    // it points to.
    std::unique_ptr<ByteSource> source;
    AVIOContext* io = nullptr;
    AVFormatContext* ctx = nullptr;

private:
    static int readPacket(void* opaque, uint8_t* buffer, int size) {
        int n = static_cast<ByteSource*>(opaque)->read(buffer, size);
        // A custom read callback must report the end as AVERROR_EOF; 0 is not an end to FFmpeg.
        if (n == 0) return AVERROR_EOF;
        return n < 0 ? AVERROR(EIO) : n;
    }

    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* source = static_cast<ByteSource*>(opaque);
        // With this flag FFmpeg asks for the total size and nothing moves. A negative size means
        // unknown, which also rules out seeking from the end below.
        if (whence & AVSEEK_SIZE) return source->size() >= 0 ? source->size() : AVERROR(ENOSYS);
        whence &= ~AVSEEK_FORCE;
        int64_t target = offset;
        if (whence == SEEK_CUR) target = source->offset() + offset;
        if (whence == SEEK_END) {
            if (source->size() < 0) return AVERROR(ENOSYS);
            target = source->size() + offset;
        }
        // Answers the new absolute position. With a size of 1000, an offset of -128 from the end
        // gives 872.
        return source->seek(target) ? target : AVERROR(EINVAL);
    }
};

namespace {

// FFmpeg's own messages would repeat, per packet, what the layer reports once per file.
void quietFfmpeg() {
    static std::once_flag once;
    std::call_once(once, [] { ff().av_log_set_level(AV_LOG_FATAL); });
}

// A codec flagged both lossless and lossy, or one without a descriptor, counts as lossy, so a seek
// gives it the preroll.
bool isLossless(AVCodecID id) {
    const AVCodecDescriptor* d = ff().avcodec_descriptor_get(id);
    return d && (d->props & AV_CODEC_PROP_LOSSLESS) && !(d->props & AV_CODEC_PROP_LOSSY);
}

// Containers whose header (or, for Ogg, last page) states the exact number of frames.
bool statesLength(const Container& c) {
    return c.named("wav") || c.named("aiff") || c.named("flac") || c.named("ogg") || c.named("mov,mp4,m4a,3gp,3g2,mj2");
}

// A decoder for `stream` of `ctx`, or null.
AVCodecContext* openCodec(const AVFormatContext* ctx, int stream, const AVCodec* codec) {
    AVCodecContext* avctx = codec ? ff().avcodec_alloc_context3(codec) : nullptr;
    if (!avctx) return nullptr;
    // One thread keeps the decoding on the caller's thread.
    avctx->thread_count = 1;
    // The decoder needs the unit of the packet timestamps to correct them when it drops skipped
    // samples.
    avctx->pkt_timebase = ctx->streams[stream]->time_base;
    // Freeing also sets the pointer to null, so a failure here returns null.
    if (ff().avcodec_parameters_to_context(avctx, ctx->streams[stream]->codecpar) < 0 || ff().avcodec_open2(avctx, codec, nullptr) < 0)
        ff().avcodec_free_context(&avctx);
    return avctx;
}

}  // namespace

FormatDecoder::Opened FormatDecoder::open(std::unique_ptr<ByteSource> source, Length length) {
    Opened result;
    // Must succeed before the first call through ff(), which the rest of this code relies on.
    if (!pcm::loadFfmpeg(&result.reason)) {
        result.error = BASS_ERROR_CODEC;
        return result;
    }
    quietFfmpeg();
    // Stays valid after the move, since the container keeps the source even when its open fails;
    // it tells a read failure from unrecognised content.
    ByteSource* raw = source.get();
    auto container = std::make_unique<Container>();
    if (!container->open(std::move(source), nullptr)) {
        result.error = raw->failed() ? BASS_ERROR_FILEOPEN : BASS_ERROR_FILEFORM;
        result.reason = result.error == BASS_ERROR_FILEOPEN ? "it could not be read" : "not an audio format this library plays";
        return result;
    }
    AVFormatContext* ctx = container->ctx;
    const AVCodec* codec = nullptr;
    // Fails with a different code when there is audio but no decoder for it, so only the absence
    // of audio ends here.
    int stream = ff().av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream == AVERROR_STREAM_NOT_FOUND) {
        result.error = BASS_ERROR_FILEFORM;
        result.reason = std::string("no audio in the ") + ctx->iformat->name + " container";
        return result;
    }
    // Without a decoder the search is repeated with no codec asked for. The stream can then still
    // be named, and an unsupported format or an unloaded plug-in is reported before the lack of a
    // decoder.
    int audio = stream >= 0 ? stream : ff().av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVCodecParameters* par = ctx->streams[audio]->codecpar;
    Identification id = identifyFormat(ctx->iformat->name, par->codec_id);
    if (id.error) {
        result.error = id.error;
        result.reason = std::string("unsupported ") + ff().avcodec_get_name(par->codec_id) + " audio in the " + ctx->iformat->name +
                        " container";
        return result;
    }
    if (id.format->plugin) {
        result.plugin = Plugins::instance().loaded(id.format->plugin);
        if (!result.plugin) {
            result.error = BASS_ERROR_FILEFORM;
            result.reason = std::string("the format needs the plug-in ") + id.format->plugin + ", which is not loaded";
            return result;
        }
    }
    AVCodecContext* avctx = stream >= 0 ? openCodec(ctx, stream, codec) : nullptr;
    if (!avctx) {
        result.error = BASS_ERROR_CODEC;
        result.reason = std::string("no decoder for ") + ff().avcodec_get_name(par->codec_id);
        return result;
    }
    // Read from the opened codec, not from the container's parameters, as opening may settle them.
    int rate = avctx->sample_rate;
    int channels = avctx->ch_layout.nb_channels;
    if (rate <= 0 || channels <= 0) {
        ff().avcodec_free_context(&avctx);
        result.error = BASS_ERROR_FILEFORM;
        result.reason = "the stream states no sample rate or channel count";
        return result;
    }
    result.decoder.reset(new FormatDecoder(std::move(container), avctx, stream, static_cast<uint32_t>(rate),
                                           static_cast<uint32_t>(channels)));
    // Comes after construction because the scans read the decoder's own container, stream and
    // rate.
    result.decoder->findLength(length);
    result.format = id.format;
    return result;
}

// codec_ is still null when adopt() runs, so its first free does nothing.
FormatDecoder::FormatDecoder(std::unique_ptr<Container> container, AVCodecContext* codec, int stream, uint32_t rate,
                             uint32_t channels)
    : PcmDecoder(rate, channels), stream_(stream), frame_(ff().av_frame_alloc()), packet_(ff().av_packet_alloc()) {
    adopt(std::move(container), codec);
}

FormatDecoder::~FormatDecoder() {
    ff().av_packet_free(&packet_);
    ff().av_frame_free(&frame_);
    ff().avcodec_free_context(&codec_);
}

// Takes ownership of both. st_ points into the container's context and must be renewed with it. A
// stream without a start time counts from 0.
void FormatDecoder::adopt(std::unique_ptr<Container> container, AVCodecContext* codec) {
    ff().avcodec_free_context(&codec_);
    container_ = std::move(container);
    codec_ = codec;
    st_ = container_->ctx->streams[stream_];
    startPts_ = st_->start_time != AV_NOPTS_VALUE ? st_->start_time : 0;
    draining_ = false;
}

int64_t FormatDecoder::bitRate() const {
    if (st_->codecpar->bit_rate > 0) return st_->codecpar->bit_rate;
    return container_->ctx->bit_rate > 0 ? container_->ctx->bit_rate : 0;
}

// FFmpeg reads ahead into its buffer, so this can be further on than the audio decoded so far.
int64_t FormatDecoder::sourceOffset() const { return container_->source->offset(); }

void FormatDecoder::findLength(Length length) {
    const AVRational perFrame{1, static_cast<int>(rate())};
    if (statesLength(*container_) && st_->duration > 0) {
        // An Ogg stream's duration still counts the codec's pre-skip, which the decoder drops.
        int64_t skip = container_->named("ogg") ? st_->codecpar->initial_padding : 0;
        // An Ogg stream at 48000 Hz with a time base of 1/48000, a duration of 480312 and a
        // padding of 312 gives 480000 frames.
        const int64_t frames = ff().av_rescale_q(st_->duration, st_->time_base, perFrame) - skip;
        setLength(static_cast<uint64_t>(std::max<int64_t>(0, frames)), true);
        return;
    }
    // ASF timestamps are milliseconds and say nothing of a decoder's delay: only decoding counts.
    const bool decodes = container_->named("asf");
    // Estimate never scans. Scan leaves ASF out, because decoding it whole is slow; only Exact
    // pays for that. A scan that fails falls through to the estimates, which are stored as
    // inexact, and with no duration at all no length is set.
    if (length == Length::Exact || (length == Length::Scan && !decodes)) {
        std::optional<uint64_t> frames = decodes ? decodeScan() : packetScan();
        if (frames) {
            setLength(*frames, true);
            return;
        }
    }
    if (st_->duration > 0)
        setLength(static_cast<uint64_t>(ff().av_rescale_q(st_->duration, st_->time_base, perFrame)), false);
    else if (container_->ctx->duration > 0)
        setLength(static_cast<uint64_t>(ff().av_rescale_q(container_->ctx->duration, AV_TIME_BASE_Q, perFrame)), false);
}

// Each packet's duration, less the samples the container marks for skipping (encoder delay at the
// start, padding at the end): what the decoder will deliver.
std::optional<uint64_t> FormatDecoder::packetScan() const {
    Container scan;
    // The known input format is forced, so the second reader skips probing and sees the same
    // streams.
    if (!scan.open(container_->source->another(), container_->ctx->iformat) || stream_ >= static_cast<int>(scan.ctx->nb_streams))
        return std::nullopt;
    const AVRational tb = scan.ctx->streams[stream_]->time_base;
    const AVRational perFrame{1, static_cast<int>(rate())};
    int64_t total = 0;
    AVPacket* pkt = ff().av_packet_alloc();
    bool complete = pkt != nullptr;
    while (complete && ff().av_read_frame(scan.ctx, pkt) >= 0) {
        if (pkt->stream_index == stream_) {
            // One packet without a duration makes the sum worthless, so the scan is given up.
            if (pkt->duration <= 0) complete = false;
            // An MP3 packet of 368640 units at 1/14112000 second is 1152 frames at 44100 Hz.
            total += ff().av_rescale_q(pkt->duration, tb, perFrame);
            size_t size = 0;
            const uint8_t* skip = ff().av_packet_get_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, &size);
            // The side data starts with two little-endian 32-bit counts, the samples to drop at
            // the packet's start and at its end. A first packet of 1152 frames with 1105 to drop
            // adds 47.
            if (skip && size >= 8) total -= static_cast<int64_t>(AV_RL32(skip)) + static_cast<int64_t>(AV_RL32(skip + 4));
        }
        ff().av_packet_unref(pkt);
    }
    ff().av_packet_free(&pkt);
    if (!complete || total < 0) return std::nullopt;
    return static_cast<uint64_t>(total);
}

std::optional<uint64_t> FormatDecoder::decodeScan() const {
    // Asking for an estimate keeps the inner open from scanning again, which would recurse without
    // end.
    Opened scan = open(container_->source->another(), Length::Estimate);
    if (!scan.decoder) return std::nullopt;
    uint64_t total = 0;
    while (!scan.decoder->ended()) total += scan.decoder->read(nullptr, 1 << 16);
    return total;
}

// Counts from the stream's start: with a time base of 1/1000, a start of 500 and a timestamp of
// 1500, the frame at 44100 Hz is number 44100. A frame without a timestamp is reported as
// kUnknownFrame.
int64_t FormatDecoder::frameNumber(const AVFrame* frame) const {
    int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) return kUnknownFrame;
    return ff().av_rescale_q(pts - startPts_, st_->time_base, AVRational{1, static_cast<int>(rate())});
}

// Asks the codec for a frame first and reads a packet only when it wants more input, so a packet
// is not refused because output is waiting. The error count is local, so each decoded frame starts
// it afresh.
PcmDecoder::Step FormatDecoder::decodeMore() {
    // A damaged file can make every packet fail; give up after this many in a row.
    constexpr int kMaxErrors = 1000;
    for (int errors = 0; errors < kMaxErrors;) {
        int r = ff().avcodec_receive_frame(codec_, frame_);
        if (r == 0) {
            append(frame_, frameNumber(frame_));
            ff().av_frame_unref(frame_);
            return Step::Decoded;
        }
        if (r == AVERROR_EOF) return Step::Ended;
        if (r != AVERROR(EAGAIN)) {
            ++errors;
            continue;
        }
        if (draining_) return Step::Ended;
        if (ff().av_read_frame(container_->ctx, packet_) < 0) {
            // The end, or a file cut short: the decoder gives out what it still holds.
            draining_ = true;
            // The null packet starts draining: the following calls receive the delayed frames
            // until the codec reports its end. draining_ keeps the demuxer from being read again
            // meanwhile.
            ff().avcodec_send_packet(codec_, nullptr);
            continue;
        }
        // Packets of other streams, such as cover art, are dropped without counting as errors.
        if (packet_->stream_index == stream_ && ff().avcodec_send_packet(codec_, packet_) < 0) ++errors;
        ff().av_packet_unref(packet_);
    }
    logLine("too many damaged packets; the stream ends here");
    return Step::Ended;
}

// Everything new is opened before adopt() replaces the old, so a failure leaves the decoder as it
// was and seekSource() can still try an ordinary seek.
bool FormatDecoder::restart() {
    auto fresh = std::make_unique<Container>();
    if (!fresh->open(container_->source->another(), container_->ctx->iformat) || stream_ >= static_cast<int>(fresh->ctx->nb_streams))
        return false;
    AVCodecContext* codec = openCodec(fresh->ctx, stream_, codec_->codec);
    if (!codec) return false;
    adopt(std::move(fresh), codec);
    return true;
}

bool FormatDecoder::seekSource(uint64_t frame, bool& exact) {
    if (frame == 0 && restart()) return true;
    // Lossy decoders need some audio before the target to rebuild their state.
    const int64_t preroll = isLossless(codec_->codec_id) ? 0 : rate() / 10;
    // At 44100 Hz the preroll is 4410 frames: a target of 44100 starts from 39690, which is 900 at
    // a time base of 1/1000. A target of 1000 is held at 0.
    const int64_t from = std::max<int64_t>(0, static_cast<int64_t>(frame) - preroll);
    const int64_t ts = startPts_ + ff().av_rescale_q(from, AVRational{1, static_cast<int>(rate())}, st_->time_base);
    // The flag asks for a point at or before the timestamp; landing after it would lose the start
    // of the target.
    if (ff().av_seek_frame(container_->ctx, stream_, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
    // Drops what the codec holds from the old position and lets it take packets again after a
    // drain.
    ff().avcodec_flush_buffers(codec_);
    draining_ = false;
    exact = true;
    return true;
}

}  // namespace bass
