/*
 * Turns the frames a derived decoder passes to append() into 16-bit samples and delivers them
 * through read(). read() empties pending_ first, then calls step(), whose decodeMore() refills it.
 * seek() drops what is buffered and sets the cut that append() applies to the frames that follow.
 */
#include "bass/PcmDecoder.h"

#include <algorithm>
#include <cstring>

#include "pcm/Ffmpeg.h"

namespace bass {

using pcm::ff;

PcmDecoder::PcmDecoder(uint32_t rate, uint32_t channels)
    : rate_(rate), channels_(channels), resampler_(pcm::SampleSpec::s16(rate, channels)) {}

PcmDecoder::~PcmDecoder() = default;

size_t PcmDecoder::read(int16_t* out, size_t frames) {
    waiting_ = false;
    // With an exact length of 1000 and position 900, a request for 512 shrinks to 100; the
    // comparison keeps the unsigned subtraction from wrapping.
    if (lengthExact_) frames = std::min<uint64_t>(frames, lengthFrames_ > position_ ? lengthFrames_ - position_ : 0);
    size_t done = 0;
    while (done < frames) {
        size_t available = pendingFrames();
        if (available) {
            size_t n = std::min(available, frames - done);
            if (out) std::memcpy(out + done * channels_, pending_.data() + pendingOffset_, n * frameBytes());
            pendingOffset_ += n * frameBytes();
            done += n;
            continue;
        }
        pending_.clear();
        pendingOffset_ = 0;
        if (sourceEnded_) break;
        step();
        if (waiting_) break;
    }
    position_ += done;
    // One step ahead: the read that takes the last frames already finds the end.
    while (!ended() && pendingFrames() == 0 && !sourceEnded_ && !waiting_) step();
    return done;
}

void PcmDecoder::step() {
    switch (decodeMore()) {
    case Step::Decoded: break;
    case Step::Waiting: waiting_ = true; break;
    case Step::Ended:
        // Drained samples land in pending_, so sourceEnded_ alone does not make ended() true
        // before they are read.
        resampler_.drain(pending_);
        sourceEnded_ = true;
        break;
    }
}

bool PcmDecoder::seek(uint64_t frame) {
    bool exact = false;
    if (!seekSource(frame, exact)) return false;
    pending_.clear();
    pendingOffset_ = 0;
    resampler_.reset();
    sourceEnded_ = false;
    waiting_ = false;
    position_ = frame;
    // After an inexact seek nothing is cut, and position_ counts from the requested frame wherever
    // the source landed.
    cutBefore_ = exact ? static_cast<int64_t>(frame) : kUnknownFrame;
    return true;
}

void PcmDecoder::append(const AVFrame* frame, int64_t firstFrame) {
    pcm::SampleSpec in{static_cast<AVSampleFormat>(frame->format), frame->ch_layout, frame->sample_rate};
    AVChannelLayout fallback{};
    if (in.layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        ff().av_channel_layout_default(&fallback, in.layout.nb_channels);
        in.layout = fallback;
    }
    size_t start = pending_.size();
    bool converted = resampler_.convert(frame->extended_data, frame->nb_samples, in, pending_);
    ff().av_channel_layout_uninit(&fallback);
    if (!converted || cutBefore_ == kUnknownFrame) return;
    // Without a frame number the target cannot be located, so cutting is given up until the next
    // seek.
    if (firstFrame == kUnknownFrame) {
        cutBefore_ = kUnknownFrame;
        return;
    }
    int64_t produced = static_cast<int64_t>((pending_.size() - start) / frameBytes());
    // For target 3000 and frames of 1024, the one at 0 loses all 1024 and the cut stays armed; the
    // one at 2048 loses 952, keeps 72 and ends it.
    int64_t cut = std::clamp<int64_t>(cutBefore_ - firstFrame, 0, produced);
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(start),
                   pending_.begin() + static_cast<std::ptrdiff_t>(start + cut * frameBytes()));
    if (firstFrame + produced >= cutBefore_) cutBefore_ = kUnknownFrame;
}

}  // namespace bass
