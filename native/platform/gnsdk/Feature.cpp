/*
 * Turns a stream of PCM writes into a chromaprint fingerprint text. write joins frames split
 * between calls, then feed caps the audio at the threshold and works block by block: downmix
 * averages the channels into block_, and feedMono passes that on, through the resampler where the
 * rates differ. endOfAudio flushes what is held back and keeps the text for data to hand out.
 * ended_ divides the two phases: write is accepted only before it is set, data only after.
 */
#include "gnsdk/Feature.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "gnsdk/Chromaprint.h"
#include "gnsdk/Log.h"
#include "pcm/Ffmpeg.h"

namespace gnsdk {
namespace {

// Frames converted and fed at a time, so a write of any size needs no more memory than this.
constexpr size_t kBlockFrames = 4096;

// Brings both sample widths to the signed 16-bit range. Unsigned 8-bit audio has its midpoint at
// 128, so 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
template <uint32_t Bits>
int sampleAt(const uint8_t* p) {
    if constexpr (Bits == 16) {
        int16_t value;
        // Copied bytewise because the caller's buffer need not be aligned for int16_t.
        std::memcpy(&value, p, sizeof value);
        return value;
    } else {
        return (static_cast<int>(*p) - 128) * 256;
    }
}

}  // namespace

// FFmpeg is loaded only once chromaprint is known to be there, and the first missing library is
// the one reported. Chromaprint is started at its own rate with one channel, so the samples fed
// later need no conversion inside it.
std::unique_ptr<Feature> Feature::begin(const Algorithm& algorithm, uint32_t sampleRate, uint32_t bitsPerSample,
                                        uint32_t channels) {
    std::string missing = cp().error;
    if (missing.empty()) pcm::loadFfmpeg(&missing);
    if (!missing.empty()) {
        Log::instance().report(GNSDK_LOG_LEVEL_ERROR, "%s", missing.c_str());
        return nullptr;
    }
    std::unique_ptr<ChromaprintContext, ContextDeleter> context(cp().chromaprint_new(algorithm.chromaprint));
    if (!context) return nullptr;
    const int chromaprintRate = cp().chromaprint_get_sample_rate(context.get());
    if (chromaprintRate <= 0 || !cp().chromaprint_start(context.get(), chromaprintRate, 1)) return nullptr;
    return std::unique_ptr<Feature>(
        new Feature(algorithm, sampleRate, bitsPerSample, channels, std::move(context), chromaprintRate));
}

void Feature::ContextDeleter::operator()(ChromaprintContext* context) const { cp().chromaprint_free(context); }

// Keeps a reference to the algorithm, which must therefore outlive the feature. For 16-bit stereo
// frameBytes_ is 2 * 16 / 8 = 4. The threshold is widened to 64 bits before multiplying, so it
// can't overflow.
Feature::Feature(const Algorithm& algorithm, uint32_t sampleRate, uint32_t bitsPerSample, uint32_t channels,
                 std::unique_ptr<ChromaprintContext, ContextDeleter> context, int chromaprintRate)
    : algorithm_(algorithm),
      sampleRate_(sampleRate),
      bitsPerSample_(bitsPerSample),
      channels_(channels),
      frameBytes_(static_cast<size_t>(channels) * bitsPerSample / 8),
      thresholdFrames_(static_cast<uint64_t>(algorithm.completeSeconds) * sampleRate),
      context_(std::move(context)),
      mono_(pcm::SampleSpec::s16(sampleRate, 1)),
      resampler_(static_cast<int>(sampleRate) == chromaprintRate
                     ? nullptr
                     : std::make_unique<pcm::Resampler>(pcm::SampleSpec::s16(static_cast<uint32_t>(chromaprintRate), 1))),
      block_(kBlockFrames) {}

gnsdk_error_t Feature::write(const uint8_t* pcm, size_t bytes, bool& complete) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return GNSDK_ERR_WRONG_STATE;
    if (bytes && carried_) {
        // Tops up the partial frame first. With 4-byte frames, a 10-byte write feeds 2 frames and
        // carries 2 bytes; a following 5-byte write uses 2 bytes to complete that frame and
        // carries the other 3.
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
    // Bytes can remain here only if nothing was carried or the carried frame was just completed,
    // so carry_ is free to be overwritten.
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
    // framesTaken_ never exceeds the threshold because of this cap, so the subtraction can't wrap.
    // Once the threshold is reached, frames becomes 0 and further audio is accepted but ignored.
    frames = static_cast<size_t>(std::min<uint64_t>(frames, thresholdFrames_ - framesTaken_));
    while (frames) {
        const size_t n = std::min(frames, kBlockFrames);
        if (bitsPerSample_ == 16)
            downmix<16>(pcm, n);
        else
            downmix<8>(pcm, n);
        if (!feedMono(n)) return false;
        framesTaken_ += n;
        pcm += n * frameBytes_;
        frames -= n;
    }
    return true;
}

// Sums are formed in int and divided before narrowing, so an average always fits 16 bits: 32767
// and 32767 give 32767, not an overflow. The division rounds towards zero.
template <uint32_t Bits>
void Feature::downmix(const uint8_t* pcm, size_t frames) {
    constexpr size_t sampleBytes = Bits / 8;
    int16_t* out = block_.data();
    if (channels_ == 1) {
        for (size_t i = 0; i < frames; ++i) out[i] = static_cast<int16_t>(sampleAt<Bits>(pcm + i * sampleBytes));
        return;
    }
    // Stereo, what nearly every file holds, gets a loop the compiler can vectorise.
    if (channels_ == 2) {
        for (size_t i = 0; i < frames; ++i)
            out[i] = static_cast<int16_t>((sampleAt<Bits>(pcm + 2 * i * sampleBytes) + sampleAt<Bits>(pcm + (2 * i + 1) * sampleBytes)) / 2);
        return;
    }
    for (size_t frame = 0; frame < frames; ++frame, pcm += frameBytes_) {
        int sum = 0;
        for (uint32_t c = 0; c < channels_; ++c) sum += sampleAt<Bits>(pcm + c * sampleBytes);
        out[frame] = static_cast<int16_t>(sum / static_cast<int>(channels_));
    }
}

// Without a resampler nothing is held back, so a call with 0 frames simply succeeds. With one, a
// block may yield no output yet, which also counts as success and isn't passed to chromaprint.
bool Feature::feedMono(size_t frames) {
    if (!resampler_) return !frames || cp().chromaprint_feed(context_.get(), block_.data(), static_cast<int>(frames));
    resampled_.clear();
    if (frames) {
        const uint8_t* planes[] = {reinterpret_cast<const uint8_t*>(block_.data())};
        if (!resampler_->convert(planes, static_cast<int>(frames), mono_, resampled_)) return false;
    } else {
        resampler_->drain(resampled_);
    }
    const size_t samples = resampled_.size() / sizeof(int16_t);
    return !samples || cp().chromaprint_feed(context_.get(), reinterpret_cast<const int16_t*>(resampled_.data()),
                                        static_cast<int>(samples));
}

// ended_ is set before the text is made, so a failure here is final and a second call gets the
// wrong-state error. An incomplete last frame is dropped. Audio shorter than kEmptySeconds
// succeeds with an empty text.
gnsdk_error_t Feature::endOfAudio() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return GNSDK_ERR_WRONG_STATE;
    ended_ = true;
    carried_ = 0;
    const gnsdk_error_t result =
        framesTaken_ < static_cast<uint64_t>(kEmptySeconds) * sampleRate_ ? GNSDK_SUCCESS : makeText();
    // The buffers are large, and the text is all that is asked for from here on.
    context_.reset();
    resampler_.reset();
    block_ = {};
    resampled_ = {};
    return result;
}

gnsdk_error_t Feature::makeText() {
    char* fingerprint = nullptr;
    if (!feedMono(0) || !cp().chromaprint_finish(context_.get()) || !cp().chromaprint_get_fingerprint(context_.get(), &fingerprint) ||
        !fingerprint)
        return GNSDK_ERR_FINGERPRINT_FAILED;
    // Copied before the release below, since the string belongs to chromaprint's allocator and
    // must go back to it.
    text_ = fingerprint;
    cp().chromaprint_dealloc(fingerprint);
    return GNSDK_SUCCESS;
}

gnsdk_error_t Feature::data(const char*& text, bool& tooShort) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ended_) return GNSDK_ERR_WRONG_STATE;
    // The pointer stays good after the lock is released because text_ no longer changes once
    // ended_ is set.
    text = text_.c_str();
    tooShort = algorithm_.reportsTooShort && framesTaken_ < static_cast<uint64_t>(kTooShortSeconds) * sampleRate_;
    return GNSDK_SUCCESS;
}

double Feature::secondsTaken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<double>(framesTaken_) / sampleRate_;
}

}  // namespace gnsdk
