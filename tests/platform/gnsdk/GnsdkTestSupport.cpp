/*
 * Makes test audio in memory and runs the DSP over it. A Signal is a function of frame and rate
 * with no state of its own, so signals can be combined freely, sampled into PCM and then narrowed
 * to 8 bits. The PCM goes through one whole feature, from begin to release, and the outcome comes
 * back as a plain value. The fixture sets up the manager before the DSP, because the DSP's
 * initialisation takes the manager's handle, and registers the user last.
 */
#include "GnsdkTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GnsdkTest {

Signal tone(double hz) {
    return [hz](long frame, uint32_t rate) { return std::sin(2 * M_PI * hz * static_cast<double>(frame) / rate); };
}

Signal noise(uint32_t seed) {
    return [seed](long frame, uint32_t) {
        // splitmix64 of the seed and the frame: random access, the same on every run.
        uint64_t z = (static_cast<uint64_t>(seed) << 32) + static_cast<uint64_t>(frame) + 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The top 53 bits fit a double exactly, so the quotient lies in 0..1 without reaching 1,
        // and the result in -1..1 without reaching 1.
        return static_cast<double>(z >> 11) / static_cast<double>(1ull << 53) * 2 - 1;
    };
}

Signal sweep(double fromHz, double toHz, double seconds) {
    return [=](long frame, uint32_t rate) {
        const double t = static_cast<double>(frame) / rate;
        // Past `seconds` the glide term stands still and the last term adds the rest at the final
        // frequency. For 200 to 2000 Hz over 5 s the phase is 1000 + 4500 = 5500 cycles at t = 5
        // and 7500 at t = 6, so exactly 2000 more. `seconds` must be above zero, as it divides.
        const double glide = std::min(t, seconds);
        // The phase is the integral of the frequency, so the glide has no jumps.
        const double phase = fromHz * t + (toHz - fromHz) * glide * glide / (2 * seconds) + (toHz - fromHz) * (t - glide);
        return std::sin(2 * M_PI * phase);
    };
}

Signal mix(Signal a, Signal b) {
    return [a, b](long frame, uint32_t rate) { return 0.5 * a(frame, rate) + 0.5 * b(frame, rate); };
}

Bytes pcm16(const Signal& signal, double seconds, uint32_t rate, uint32_t channels) {
    return pcm16(std::vector<Signal>(channels, signal), seconds, rate);
}

Bytes pcm16(const std::vector<Signal>& channels, double seconds, uint32_t rate) {
    const long frames = std::lround(seconds * rate);
    Bytes out(static_cast<size_t>(frames) * channels.size() * 2);
    uint8_t* p = out.data();
    for (long frame = 0; frame < frames; ++frame) {
        for (const Signal& signal : channels) {
            // Full scale becomes 0.8 * 32767, about 26214, which leaves headroom: a signal may
            // reach 1.25 before the cast to 16 bits overflows.
            const auto sample = static_cast<int16_t>(std::lrint(0.8 * 32767 * signal(frame, rate)));
            std::memcpy(p, &sample, 2);
            p += 2;
        }
    }
    return out;
}

Bytes to8Bit(const Bytes& pcm) {
    Bytes out(pcm.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        int16_t sample;
        std::memcpy(&sample, &pcm[i * 2], 2);
        // The shift keeps the sign, so -32768 gives 0, 0 gives 128 and 32767 gives 255.
        out[i] = static_cast<uint8_t>((sample >> 8) + 128);
    }
    return out;
}

Bytes truncatedTo8Bits(const Bytes& pcm) {
    Bytes out(pcm.size());
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        int16_t sample;
        std::memcpy(&sample, &pcm[i], 2);
        // Rounds down, not towards zero: 300 becomes 256 and -1 becomes -256. This matches the
        // shift in to8Bit, so both forms hold the same values.
        sample = static_cast<int16_t>((sample >> 8) * 256);
        std::memcpy(&out[i], &sample, 2);
    }
    return out;
}

Dsp resolveDsp() {
    Dsp dsp;
    // The cast is unchecked: each ordinal must stand beside the function type of its own role, or
    // the call goes through the wrong signature.
    dsp.initialize = reinterpret_cast<gnsdk_dsp_initialize_fn*>(gnsdk_dsp_get_proc(GNSDK_DSP_INITIALIZE));
    dsp.shutdown = reinterpret_cast<gnsdk_dsp_shutdown_fn*>(gnsdk_dsp_get_proc(GNSDK_DSP_SHUTDOWN));
    dsp.begin = reinterpret_cast<gnsdk_dsp_feature_begin_fn*>(gnsdk_dsp_get_proc(GNSDK_DSP_FEATURE_BEGIN));
    dsp.write = reinterpret_cast<gnsdk_dsp_feature_write_fn*>(gnsdk_dsp_get_proc(GNSDK_DSP_FEATURE_WRITE));
    dsp.endOfAudio = reinterpret_cast<gnsdk_dsp_feature_end_of_audio_fn*>(gnsdk_dsp_get_proc(GNSDK_DSP_FEATURE_END_OF_AUDIO));
    dsp.data = reinterpret_cast<gnsdk_dsp_feature_data_fn*>(gnsdk_dsp_get_proc(GNSDK_DSP_FEATURE_DATA));
    dsp.release = reinterpret_cast<gnsdk_dsp_feature_release_fn*>(gnsdk_dsp_get_proc(GNSDK_DSP_FEATURE_RELEASE));
    return dsp;
}

Fingerprint fingerprint(gnsdk_user_handle_t user, const char* algorithm, const Bytes& pcm, Format format, size_t chunk) {
    const Dsp dsp = resolveDsp();
    Fingerprint result;
    gnsdk_feature_handle_t feature = nullptr;
    result.code = dsp.begin(user, algorithm, format.rate, format.bits, format.channels, &feature);
    // No feature was begun, so there is nothing to release.
    if (result.code) return result;
    if (!chunk) chunk = std::max<size_t>(pcm.size(), 1);
    size_t writes = 0;
    // Ten bytes in chunks of four are written as 4, 4 and 2. Writing goes on after completion is
    // reported and stops only at an error; empty PCM makes no write and goes straight to the end
    // of audio.
    for (size_t at = 0; at < pcm.size() && !result.code; at += chunk) {
        uint8_t complete = 0;
        result.code = dsp.write(feature, pcm.data() + at, std::min(chunk, pcm.size() - at), &complete);
        ++writes;
        if (complete && !result.completeAtWrite) result.completeAtWrite = writes;
    }
    if (!result.code) result.code = dsp.endOfAudio(feature);
    const char* text = nullptr;
    if (!result.code) result.code = dsp.data(feature, &result.quality, &text);
    // Copied before the release, so the result does not depend on the feature's memory.
    if (text) result.text = text;
    const gnsdk_error_t released = dsp.release(feature);
    // The release runs after a failed step too, but its code counts only if nothing failed
    // earlier.
    if (!result.code) result.code = released;
    return result;
}

void GnsdkFixture::SetUp() {
    // Comes first, so a failure injected earlier cannot hit the set-up calls below.
    gnsdk::control::reset();
    dsp_ = resolveDsp();
    const std::string licence = "tarsek test licence";
    ASSERT_EQ(gnsdk_manager_initialize(&manager_, licence.data(), licence.size()), GNSDK_SUCCESS);
    ASSERT_EQ(dsp_.initialize(manager_), GNSDK_SUCCESS);
    ASSERT_EQ(gnsdk_manager_user_register_new("tarsek-test-client", "tag-1", "1", &user_), GNSDK_SUCCESS);
}

void GnsdkFixture::TearDown() {
    // Injected failures go before the shutdown, so that none of them can make it fail.
    gnsdk::control::reset();
    gnsdk_manager_shutdown();
}

}  // namespace GnsdkTest
