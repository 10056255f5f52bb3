/*
 * Finds a feature's algorithm by name in a fixed table and checks PCM formats against the header's
 * limits.
 */
#include "gnsdk/Algorithms.h"

#include <chromaprint.h>

#include <cstring>

namespace gnsdk {
namespace {

const Algorithm kAlgorithms[] = {
    {"Cantametrix-Q", CHROMAPRINT_ALGORITHM_TEST2, 120, true},
    {"MicroFAPI-Q", CHROMAPRINT_ALGORITHM_TEST5, 30, false},
    {"NanoFAPI-Q", CHROMAPRINT_ALGORITHM_TEST1, 15, false},
};

}  // namespace

const Algorithm* findAlgorithm(const char* name) {
    if (!name) return nullptr;
    // The result points into the constant table: it stays valid throughout and is not the caller's
    // to free.
    for (const Algorithm& algorithm : kAlgorithms)
        if (std::strcmp(algorithm.name, name) == 0) return &algorithm;
    return nullptr;
}

bool formatSupported(uint32_t sampleRate, uint32_t bitsPerSample, uint32_t channels) {
    // 44100 Hz, 16 bits, 2 channels passes; 24 bits never does.
    return sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate && (bitsPerSample == 16 || bitsPerSample == 8) &&
           channels >= 1 && channels <= kMaxChannels;
}

}  // namespace gnsdk
