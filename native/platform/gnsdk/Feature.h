#pragma once
// One fingerprint in the making: takes interleaved PCM of the format it was begun with, hands
// chromaprint 16-bit samples of one or two channels, stops at its algorithm's threshold, and keeps
// the text once the audio has ended.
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
        void operator()(ChromaprintContext* context) const { chromaprint_free(context); }
    };

    Feature(const Algorithm& algorithm, uint32_t sampleRate, uint32_t bitsPerSample, uint32_t channels,
            std::unique_ptr<ChromaprintContext, ContextDeleter> context);
    // REQUIRES: mutex_ held. Converts and feeds up to `frames` whole frames, none past the threshold.
    bool feed(const uint8_t* pcm, size_t frames);
    template <uint32_t Bits>
    void convert(const uint8_t* pcm, size_t frames);

    const Algorithm& algorithm_;
    const uint32_t sampleRate_;
    const uint32_t bitsPerSample_;
    const uint32_t channels_;
    const size_t frameBytes_;
    const uint32_t fedChannels_;  // what chromaprint gets: the channels, or 1 for more than two
    const uint64_t thresholdFrames_;

    mutable std::mutex mutex_;
    std::unique_ptr<ChromaprintContext, ContextDeleter> context_;  // null once the audio has ended
    std::vector<int16_t> block_;                                    // converted samples on their way
    uint8_t carry_[kMaxChannels * 2] = {};                          // a partial frame of the last write
    size_t carried_ = 0;
    uint64_t framesTaken_ = 0;
    bool ended_ = false;
    std::string text_;
};

}  // namespace gnsdk
