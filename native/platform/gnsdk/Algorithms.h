#pragma once
// The fingerprint algorithms a feature can be begun with (the table is in gnsdk.h's comment) and
// the PCM formats features take.
// Thread: any; no state.

#include <cstdint>

namespace gnsdk {

struct Algorithm {
    const char* name;
    int chromaprint;           // ChromaprintAlgorithm
    uint32_t completeSeconds;  // audio that completes the feature; more is not fingerprinted
    bool reportsTooShort;      // quality bit 0 under kTooShortSeconds
};

// The algorithm of exactly `name` (case-sensitive), or null.
const Algorithm* findAlgorithm(const char* name);

// Under this much audio a feature's text is empty.
constexpr uint32_t kEmptySeconds = 3;
// Under this much audio an algorithm that reports it sets quality bit 0.
constexpr uint32_t kTooShortSeconds = 10;
constexpr uint32_t kQualityTooShort = 0x1;

constexpr uint32_t kMinSampleRate = 8000;
constexpr uint32_t kMaxSampleRate = 192000;
constexpr uint32_t kMaxChannels = 8;

// True for a format features take: 16-bit signed or 8-bit unsigned, 1 to 8 channels, 8 000 to
// 192 000 Hz.
bool formatSupported(uint32_t sampleRate, uint32_t bitsPerSample, uint32_t channels);

}  // namespace gnsdk
