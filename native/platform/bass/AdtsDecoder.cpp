/*
 * Turns ADTS frames into PCM by giving them one at a time to FFmpeg's AAC decoder. open() decodes
 * until one frame succeeds, because the output format is taken from that frame, and the
 * constructor queues its samples, as the reader will not give it again. findLength() then sets the
 * length and fileLength_, which seekSource() needs to turn a frame into a byte offset. From there
 * decodeMore() takes decoded frames out and puts the reader's next one in, until draining_ marks
 * the input as over; a seek clears that mark.
 */
#include "bass/AdtsDecoder.h"

#include <algorithm>
#include <limits>

#include "bass/bass.h"
#include "pcm/Ffmpeg.h"

namespace bass {

using pcm::ff;

namespace {

// Bytes searched for a first frame header before the data counts as not ADTS.
constexpr size_t kMaxGarbage = 64 * 1024;

}  // namespace

AdtsDecoder::Opened AdtsDecoder::open(std::shared_ptr<UserFile> file, bool prescan) {
    Opened result;
    if (!pcm::loadFfmpeg(&result.reason)) {
        result.error = BASS_ERROR_CODEC;
        return result;
    }
    const AVCodec* aac = ff().avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* codec = aac ? ff().avcodec_alloc_context3(aac) : nullptr;
    AVFrame* first = ff().av_frame_alloc();
    AVPacket* packet = ff().av_packet_alloc();
    // The free calls accept null, so one exit serves whichever of these steps failed.
    if (!codec || !first || !packet || ff().avcodec_open2(codec, aac, nullptr) < 0) {
        ff().avcodec_free_context(&codec);
        ff().av_frame_free(&first);
        ff().av_packet_free(&packet);
        result.error = BASS_ERROR_CODEC;
        result.reason = "no AAC decoder";
        return result;
    }
    // The first frame that decodes gives the output format.
    auto reader = std::make_unique<AdtsReader>(file);
    std::vector<uint8_t> frame;
    bool decoded = false;
    uint64_t bytes = 0;
    while (!decoded && reader->next(frame, kMaxGarbage) == AdtsReader::Fetch::Frame) {
        // Only the frame that decodes counts, not those fed before it, to match the count of one
        // packet that findLength() gets.
        bytes = frame.size();
        packet->data = frame.data();
        packet->size = static_cast<int>(frame.size());
        decoded = ff().avcodec_send_packet(codec, packet) >= 0 && ff().avcodec_receive_frame(codec, first) >= 0 &&
                  first->sample_rate > 0 && first->ch_layout.nb_channels > 0;
    }
    ff().av_packet_free(&packet);
    if (!decoded) {
        ff().avcodec_free_context(&codec);
        ff().av_frame_free(&first);
        result.error = BASS_ERROR_FILEFORM;
        result.reason = "no complete AAC frame at the start, without waiting";
        return result;
    }
    // The new object owns the codec from here, so the later failure return leaves freeing it to
    // the destructor.
    std::unique_ptr<AdtsDecoder> d(new AdtsDecoder(std::move(reader), codec, first));
    ff().av_frame_free(&first);

    uint64_t packets = 1;
    bool exact = false;
    if (prescan) {
        // The scan cuts frames without decoding them, as each is taken to hold framesPerPacket_
        // samples. A read that answers "nothing yet" ends it with exact false, and the counts then
        // only give a mean over more frames.
        AdtsReader::Fetch f;
        while ((f = d->reader_->next(frame)) == AdtsReader::Fetch::Frame) {
            ++packets;
            bytes += frame.size();
        }
        exact = f == AdtsReader::Fetch::Ended;
    }
    d->findLength(packets, bytes, exact);
    if (prescan && !d->seek(0)) {
        result.error = BASS_ERROR_FILEOPEN;
        result.reason = "the seek back to the start after the pre-scan was refused";
        return result;
    }
    result.decoder = std::move(d);
    return result;
}

AdtsDecoder::AdtsDecoder(std::unique_ptr<AdtsReader> reader, AVCodecContext* codec, const AVFrame* first)
    : PcmDecoder(static_cast<uint32_t>(first->sample_rate), static_cast<uint32_t>(first->ch_layout.nb_channels)),
      reader_(std::move(reader)),
      codec_(codec),
      frame_(ff().av_frame_alloc()),
      packet_(ff().av_packet_alloc()),
      framesPerPacket_(static_cast<uint32_t>(first->nb_samples)) {
    append(first, kUnknownFrame);
}

AdtsDecoder::~AdtsDecoder() {
    ff().av_packet_free(&packet_);
    ff().av_frame_free(&frame_);
    ff().avcodec_free_context(&codec_);
}

void AdtsDecoder::findLength(uint64_t packets, uint64_t bytes, bool exact) {
    std::optional<uint64_t> length = reader_->file().length();
    // All ones, or nothing, is no length at all.
    const bool stated = length && *length && *length != std::numeric_limits<uint64_t>::max();
    // An exact scan without a stated length uses the bytes of the frames it counted, so that seeks
    // still have a size to scale by.
    fileLength_ = stated ? *length : exact ? bytes : 0;
    if (exact) {
        setLength(packets * framesPerPacket_, true);
        return;
    }
    // Without a scan or a stated size the length stays unset. Otherwise, 1,000,000 bytes and a
    // first frame of 400 bytes and 1024 samples give 2500 * 1024 = 2,560,000 frames.
    if (!stated) return;
    // The mean frame size of what was read; kept well below the all-ones failure value in bytes.
    long double frames = static_cast<long double>(*length) * packets / bytes * framesPerPacket_;
    const long double maxFrames = static_cast<long double>(std::numeric_limits<uint64_t>::max() / 16 / frameBytes());
    setLength(static_cast<uint64_t>(std::min(frames, maxFrames)), false);
}

PcmDecoder::Step AdtsDecoder::decodeMore() {
    for (;;) {
        // Output is taken before input is given, so the codec does not refuse a packet because a
        // decoded frame still waits in it.
        int r = ff().avcodec_receive_frame(codec_, frame_);
        if (r == 0) {
            append(frame_, kUnknownFrame);
            ff().av_frame_unref(frame_);
            return Step::Decoded;
        }
        if (r == AVERROR_EOF || draining_) return Step::Ended;
        switch (reader_->next(current_)) {
        case AdtsReader::Fetch::Waiting: return Step::Waiting;
        case AdtsReader::Fetch::Ended:
            draining_ = true;
            // The null packet makes the codec hand out what it still holds; the loop takes those
            // frames until it reports the end.
            ff().avcodec_send_packet(codec_, nullptr);
            break;
        case AdtsReader::Fetch::Frame:
            packet_->data = current_.data();
            packet_->size = static_cast<int>(current_.size());
            // A damaged frame is skipped; the next one decodes on its own.
            ff().avcodec_send_packet(codec_, packet_);
            break;
        }
    }
}

bool AdtsDecoder::seekSource(uint64_t frame, bool& exact) {
    exact = false;
    uint64_t offset = 0;
    if (frame > 0) {
        if (lengthFrames() == 0 || fileLength_ == 0) return false;
        // Frame 480,000 of 960,000 in a file of 1,000,000 bytes gives offset 500,000.
        offset = static_cast<uint64_t>(static_cast<long double>(frame) / lengthFrames() * fileLength_);
    }
    // The file moves first: if it refuses, the bytes held and the codec's state are untouched.
    // Once it has moved, both are cleared, or data from the old place would run into the new.
    if (!reader_->file().seek(offset)) return false;
    reader_->restart();
    ff().avcodec_flush_buffers(codec_);
    draining_ = false;
    return true;
}

}  // namespace bass
