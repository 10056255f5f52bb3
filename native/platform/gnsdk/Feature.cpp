#include "gnsdk/Feature.h"

#include <algorithm>
#include <cstring>

namespace gnsdk {
namespace {

// Frames converted and fed at a time, so a write of any size needs no more memory than this.
constexpr size_t kBlockFrames = 4096;

template <uint32_t Bits>
int sampleAt(const uint8_t* p) {
    if constexpr (Bits == 16) {
        int16_t value;
        std::memcpy(&value, p, sizeof value);
        return value;
    } else {
        return (static_cast<int>(*p) - 128) * 256;
    }
}

}  // namespace

std::unique_ptr<Feature> Feature::begin(const Algorithm& algorithm, uint32_t sampleRate, uint32_t bitsPerSample,
                                        uint32_t channels) {
    std::unique_ptr<ChromaprintContext, ContextDeleter> context(chromaprint_new(algorithm.chromaprint));
    const int fedChannels = channels > 2 ? 1 : static_cast<int>(channels);
    if (!context || !chromaprint_start(context.get(), static_cast<int>(sampleRate), fedChannels)) return nullptr;
    return std::unique_ptr<Feature>(new Feature(algorithm, sampleRate, bitsPerSample, channels, std::move(context)));
}

Feature::Feature(const Algorithm& algorithm, uint32_t sampleRate, uint32_t bitsPerSample, uint32_t channels,
                 std::unique_ptr<ChromaprintContext, ContextDeleter> context)
    : algorithm_(algorithm),
      sampleRate_(sampleRate),
      bitsPerSample_(bitsPerSample),
      channels_(channels),
      frameBytes_(static_cast<size_t>(channels) * bitsPerSample / 8),
      fedChannels_(channels > 2 ? 1 : channels),
      thresholdFrames_(static_cast<uint64_t>(algorithm.completeSeconds) * sampleRate),
      context_(std::move(context)),
      block_(kBlockFrames * fedChannels_) {}

gnsdk_error_t Feature::write(const uint8_t* pcm, size_t bytes, bool& complete) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return GNSDK_ERR_WRONG_STATE;
    if (bytes && carried_) {
        const size_t take = std::min(bytes, frameBytes_ - carried_);
        std::memcpy(carry_ + carried_, pcm, take);
        carried_ += take;
        pcm += take;
        bytes -= take;
        if (carried_ == frameBytes_) {
            carried_ = 0;
            if (!feed(carry_, 1)) return GNSDK_ERR_FINGERPRINT_FAILED;
        }
    }
    if (bytes) {
        const size_t frames = bytes / frameBytes_;
        if (!feed(pcm, frames)) return GNSDK_ERR_FINGERPRINT_FAILED;
        carried_ = bytes - frames * frameBytes_;
        std::memcpy(carry_, pcm + frames * frameBytes_, carried_);
    }
    complete = framesTaken_ >= thresholdFrames_;
    return GNSDK_SUCCESS;
}

bool Feature::feed(const uint8_t* pcm, size_t frames) {
    frames = static_cast<size_t>(std::min<uint64_t>(frames, thresholdFrames_ - framesTaken_));
    while (frames) {
        const size_t n = std::min(frames, kBlockFrames);
        if (bitsPerSample_ == 16)
            convert<16>(pcm, n);
        else
            convert<8>(pcm, n);
        if (!chromaprint_feed(context_.get(), block_.data(), static_cast<int>(n * fedChannels_))) return false;
        framesTaken_ += n;
        pcm += n * frameBytes_;
        frames -= n;
    }
    return true;
}

template <uint32_t Bits>
void Feature::convert(const uint8_t* pcm, size_t frames) {
    constexpr size_t sampleBytes = Bits / 8;
    int16_t* out = block_.data();
    if (fedChannels_ == channels_) {
        for (size_t i = 0; i < frames * channels_; ++i) out[i] = static_cast<int16_t>(sampleAt<Bits>(pcm + i * sampleBytes));
        return;
    }
    // Chromaprint is made for one or two channels; it averages two itself, so more are averaged here.
    for (size_t frame = 0; frame < frames; ++frame, pcm += frameBytes_) {
        int sum = 0;
        for (uint32_t c = 0; c < channels_; ++c) sum += sampleAt<Bits>(pcm + c * sampleBytes);
        out[frame] = static_cast<int16_t>(sum / static_cast<int>(channels_));
    }
}

gnsdk_error_t Feature::endOfAudio() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return GNSDK_ERR_WRONG_STATE;
    ended_ = true;
    carried_ = 0;
    // The context's buffers are large and the text is all that is asked for from here on.
    const std::unique_ptr<ChromaprintContext, ContextDeleter> context = std::move(context_);
    if (framesTaken_ < static_cast<uint64_t>(kEmptySeconds) * sampleRate_) return GNSDK_SUCCESS;
    char* fingerprint = nullptr;
    if (!chromaprint_finish(context.get()) || !chromaprint_get_fingerprint(context.get(), &fingerprint) || !fingerprint)
        return GNSDK_ERR_FINGERPRINT_FAILED;
    text_ = fingerprint;
    chromaprint_dealloc(fingerprint);
    return GNSDK_SUCCESS;
}

gnsdk_error_t Feature::data(const char*& text, bool& tooShort) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ended_) return GNSDK_ERR_WRONG_STATE;
    text = text_.c_str();
    tooShort = algorithm_.reportsTooShort && framesTaken_ < static_cast<uint64_t>(kTooShortSeconds) * sampleRate_;
    return GNSDK_SUCCESS;
}

double Feature::secondsTaken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<double>(framesTaken_) / sampleRate_;
}

}  // namespace gnsdk
