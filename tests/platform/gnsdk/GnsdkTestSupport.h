#pragma once
// Shared helpers of the fingerprint layer's tests: PCM made in memory (tones, noise, sweeps), the
// DSP's roles resolved by ordinal, and a fixture that starts each test from an initialised manager
// and DSP with one user, and shuts everything down afterwards.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gnsdk/GnsdkControl.h"
#include "gnsdk/gnsdk.h"

namespace GnsdkTest {

using Bytes = std::vector<uint8_t>;

// A logging callback that drops every line.
inline void logNothing(void*, uint32_t, uint32_t, const char*, va_list) {}

// A signal in -1..1 at frame `frame` of a stream at `rate`.
using Signal = std::function<double(long frame, uint32_t rate)>;

Signal tone(double hz);
// White noise, the same for the same seed.
Signal noise(uint32_t seed);
// A sine whose frequency glides from `fromHz` to `toHz` over `seconds`, then stays.
Signal sweep(double fromHz, double toHz, double seconds);
// Half of each, so no sum clips.
Signal mix(Signal a, Signal b);

// Interleaved 16-bit PCM: `seconds` of `signal` on every channel.
Bytes pcm16(const Signal& signal, double seconds, uint32_t rate, uint32_t channels = 1);
// Interleaved 16-bit PCM with one signal per channel.
Bytes pcm16(const std::vector<Signal>& channels, double seconds, uint32_t rate);
// The same samples as 8-bit unsigned PCM (the high byte of each, offset by 128).
Bytes to8Bit(const Bytes& pcm16);
// The 16-bit PCM that 8-bit PCM stands for (the low byte of each sample cleared).
Bytes truncatedTo8Bits(const Bytes& pcm16);

// The DSP's roles as gnsdk_dsp_get_proc gives them; null where it gives none.
struct Dsp {
    gnsdk_dsp_initialize_fn* initialize;
    gnsdk_dsp_shutdown_fn* shutdown;
    gnsdk_dsp_feature_begin_fn* begin;
    gnsdk_dsp_feature_write_fn* write;
    gnsdk_dsp_feature_end_of_audio_fn* endOfAudio;
    gnsdk_dsp_feature_data_fn* data;
    gnsdk_dsp_feature_release_fn* release;
};
Dsp resolveDsp();

struct Format {
    uint32_t rate = 11025;
    uint32_t bits = 16;
    uint32_t channels = 1;
};

// What a whole feature gave: the first failing call's code (0 when none), the write that first
// reported completion (1-based; 0 when none did), the text and the quality flags.
struct Fingerprint {
    gnsdk_error_t code = GNSDK_SUCCESS;
    size_t completeAtWrite = 0;
    std::string text;
    uint32_t quality = 0;
};

// Begins a feature of `algorithm` on `user`, writes `pcm` in chunks of `chunk` bytes (all at once
// when 0), ends the audio, fetches the data and releases the feature.
Fingerprint fingerprint(gnsdk_user_handle_t user, const char* algorithm, const Bytes& pcm, Format format = {},
                        size_t chunk = 0);

constexpr const char* kAlgorithms[] = {"Cantametrix-Q", "MicroFAPI-Q", "NanoFAPI-Q"};

// Each test starts with no injected failure, an initialised manager and DSP and one user
// (`user_`); it ends with the manager shut down and every injected failure removed.
class GnsdkFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Dsp dsp_{};
    gnsdk_manager_handle_t manager_ = nullptr;
    gnsdk_user_handle_t user_ = nullptr;
};

}  // namespace GnsdkTest
