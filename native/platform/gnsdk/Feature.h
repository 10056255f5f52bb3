#pragma once
// One fingerprint in the making: takes interleaved PCM of the format it was begun with, hands
// chromaprint 16-bit mono at its own rate, stops at its algorithm's threshold, and keeps the text
// once the audio has ended. The channels are averaged and the rate converted here, by FFmpeg's
// resampler as fpcalc does, since chromaprint's built-in resampler takes several times as long.
// Thread: any. Calls on one feature are serialised by its own lock; features never share state, so
// they run in parallel.

#include <chromaprint.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gnsdk/Algorithms.h"
#include "gnsdk/gnsdk.h"
#include "pcm/Resampler.h"

namespace gnsdk {

class Feature {
public:
    // A feature for a supported format (see formatSupported); null when chromaprint will not start.
    static std::unique_ptr<Feature> begin(const Algorithm& algorithm, uint32_t sampleRate, uint32_t bitsPerSample,
                                          uint32_t channels);
    Feature(const Feature&) = delete;
    Feature& operator=(const Feature&) = delete;

    // Takes `bytes` of PCM (`pcm` may be null when `bytes` is 0); `complete` tells whether the
    // threshold has been reached. GNSDK_ERR_WRONG_STATE after the end of audio,
    // GNSDK_ERR_FINGERPRINT_FAILED when chromaprint refuses the samples.
    gnsdk_error_t write(const uint8_t* pcm, size_t bytes, bool& complete);
    // Ends the audio and makes the text. GNSDK_ERR_WRONG_STATE when ended already.
    gnsdk_error_t endOfAudio();
    // After the end of audio: the text, valid while the feature lives, and whether the algorithm
    // calls the audio too short. GNSDK_ERR_WRONG_STATE before.
    gnsdk_error_t data(const char*& text, bool& tooShort) const;

    const Algorithm& algorithm() const { return algorithm_; }
    // Seconds of audio taken so far (up to the threshold).
    double secondsTaken() const;

private:
    struct ContextDeleter {
        void operator()(ChromaprintContext* context) const;
    };

    Feature(const Algorithm& algorithm, uint32_t sampleRate, uint32_t bitsPerSample, uint32_t channels,
            std::unique_ptr<ChromaprintContext, ContextDeleter> context, int chromaprintRate);
    // REQUIRES: mutex_ held. Converts and feeds up to `frames` whole frames, none past the threshold.
    bool feed(const uint8_t* pcm, size_t frames);
    // REQUIRES: mutex_ held. Averages `frames` frames into block_.
    template <uint32_t Bits>
    void downmix(const uint8_t* pcm, size_t frames);
    // REQUIRES: mutex_ held. Hands chromaprint `frames` samples of block_, at its rate; with none,
    // what the resampler still holds back.
    bool feedMono(size_t frames);
    // REQUIRES: mutex_ held. Ends chromaprint's audio and keeps its text.
    gnsdk_error_t makeText();

    const Algorithm& algorithm_;
    const uint32_t sampleRate_;
    const uint32_t bitsPerSample_;
    const uint32_t channels_;
    const size_t frameBytes_;
    const uint64_t thresholdFrames_;

    mutable std::mutex mutex_;
    std::unique_ptr<ChromaprintContext, ContextDeleter> context_;  // null once the audio has ended
    const pcm::SampleSpec mono_;                                    // block_'s format
    std::unique_ptr<pcm::Resampler> resampler_;  // to chromaprint's rate; null where the rate is that
    std::vector<int16_t> block_;                 // mono samples on their way
    std::vector<uint8_t> resampled_;             // the same at chromaprint's rate
    uint8_t carry_[kMaxChannels * 2] = {};                          // a partial frame of the last write
    size_t carried_ = 0;
    uint64_t framesTaken_ = 0;
    bool ended_ = false;
    std::string text_;
};

}  // namespace gnsdk
