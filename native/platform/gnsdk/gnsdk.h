#pragma once
// The fingerprint SDK the client fingerprints local tracks through: a manager (licence, logging,
// users kept as serialised tokens) and a DSP part whose features take PCM in chunks, say when they
// have enough audio and hand back a fingerprint as text. Fingerprints are computed by chromaprint.
//
// Algorithms. Each name is one chromaprint configuration with its own threshold of audio; names
// are exact and case-sensitive:
//   "Cantametrix-Q"  CHROMAPRINT_ALGORITHM_TEST2 (chromaprint's default, as fpcalc uses it),
//                    complete at 120 s of audio; quality bit 0 ("too short") under 10 s.
//   "MicroFAPI-Q"    CHROMAPRINT_ALGORITHM_TEST5 (shorter frames, an item every ~93 ms),
//                    complete at 30 s.
//   "NanoFAPI-Q"     CHROMAPRINT_ALGORITHM_TEST1, complete at 15 s.
// A feature's text is chromaprint's compressed fingerprint in its text form (URL-safe Base64, no
// padding); its first byte names the algorithm, so the three never give the same text for the same
// audio. Audio past the threshold is not fingerprinted. Under 3 s of audio the text is empty. No
// option of chromaprint is changed, so the same PCM always gives the same text, however it is
// split into writes.
//
// PCM: interleaved, 16-bit signed (native byte order) or 8-bit unsigned, 1 to 8 channels, 8 000 to
// 192 000 Hz. Chromaprint gets it as 16-bit mono at its own rate (11 025 Hz): the channels
// averaged, the rate converted by FFmpeg's resampler, as fpcalc does; so "Cantametrix-Q" over a
// file gives fpcalc's text for the same samples.
//
// Handles are opaque and pointer-sized; the layer never dereferences one. A handle that is not live
// (released, from before a shutdown, of another kind, made up) gives GNSDK_ERR_INVALID_HANDLE.
// Shutting the DSP down releases its features; shutting the manager down releases everything,
// the DSP, the users, their features, the serialised texts and the logging set-up. Releasing a user
// releases its features.
//
// Errors: every function returns 0 on success, else one of the codes below, and reports why
// through the logging callback (level ERROR; with no callback for ERROR, on standard error). A
// function that gives a handle or a text writes null there when it fails.
//
// Thread: any function from any thread. The manager, its users and the handle table are behind one
// lock; features run without it, so features of one user fingerprint in parallel on different
// threads. The logging callback runs on the thread of the call that reports; it must not initialise
// or shut down the manager, register packages or enable callbacks (those calls answer
// GNSDK_ERR_IN_CALLBACK there), and messages of calls it makes itself are not reported. No callback
// runs once gnsdk_manager_shutdown has returned.
//
// Values and names are this layer's own.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

using gnsdk_error_t = uint32_t;

constexpr gnsdk_error_t GNSDK_SUCCESS = 0;
// A null pointer, an empty text or a value out of range.
constexpr gnsdk_error_t GNSDK_ERR_INVALID_ARG = 0x54470001;
// The manager (or, for features, the DSP) is not initialised.
constexpr gnsdk_error_t GNSDK_ERR_NOT_INITIALIZED = 0x54470002;
constexpr gnsdk_error_t GNSDK_ERR_INVALID_HANDLE = 0x54470003;
// Enabling the callback for a package that was not registered.
constexpr gnsdk_error_t GNSDK_ERR_UNKNOWN_PACKAGE = 0x54470004;
// gnsdk_manager_string_free of a text this layer did not hand out, or freed already.
constexpr gnsdk_error_t GNSDK_ERR_UNKNOWN_STRING = 0x54470005;
// An empty, truncated, altered or foreign user token.
constexpr gnsdk_error_t GNSDK_ERR_BAD_USER_TOKEN = 0x54470006;
constexpr gnsdk_error_t GNSDK_ERR_UNKNOWN_ALGORITHM = 0x54470007;
// A sample rate, sample size or channel count outside what features take.
constexpr gnsdk_error_t GNSDK_ERR_UNSUPPORTED_FORMAT = 0x54470008;
// A write after the end of audio, data before it, or a second end of audio.
constexpr gnsdk_error_t GNSDK_ERR_WRONG_STATE = 0x54470009;
// Chromaprint refused the audio.
constexpr gnsdk_error_t GNSDK_ERR_FINGERPRINT_FAILED = 0x5447000A;
// The system gave no random bytes for a new user.
constexpr gnsdk_error_t GNSDK_ERR_NO_RANDOM = 0x5447000B;
constexpr gnsdk_error_t GNSDK_ERR_NO_MEMORY = 0x5447000C;
// See "Thread" above.
constexpr gnsdk_error_t GNSDK_ERR_IN_CALLBACK = 0x5447000D;

// Message levels, one bit each; a callback's filter mask is their union.
constexpr uint32_t GNSDK_LOG_LEVEL_ERROR = 0x1;    // refused calls
constexpr uint32_t GNSDK_LOG_LEVEL_WARNING = 0x2;  // injected failures
constexpr uint32_t GNSDK_LOG_LEVEL_INFO = 0x4;     // manager, user and feature events

struct gnsdk_manager_s;
struct gnsdk_user_s;
struct gnsdk_feature_s;
using gnsdk_manager_handle_t = gnsdk_manager_s*;
using gnsdk_user_handle_t = gnsdk_user_s*;
using gnsdk_feature_handle_t = gnsdk_feature_s*;

// Gets the callback data and package id given when it was enabled, the message's level, and a
// printf format with its arguments (valid only during the call).
using gnsdk_logging_callback_fn = void(void* callback_data, uint32_t package_id, uint32_t level, const char* format,
                                       va_list args);

// The DSP's roles, by the ordinal gnsdk_dsp_get_proc resolves them from.
constexpr uint32_t GNSDK_DSP_INITIALIZE = 1;
constexpr uint32_t GNSDK_DSP_SHUTDOWN = 2;
constexpr uint32_t GNSDK_DSP_FEATURE_BEGIN = 5;
constexpr uint32_t GNSDK_DSP_FEATURE_WRITE = 6;
constexpr uint32_t GNSDK_DSP_FEATURE_END_OF_AUDIO = 7;
constexpr uint32_t GNSDK_DSP_FEATURE_DATA = 8;
constexpr uint32_t GNSDK_DSP_FEATURE_RELEASE = 9;

// 1: initialises the DSP for a live manager; again while initialised: success.
using gnsdk_dsp_initialize_fn = gnsdk_error_t(gnsdk_manager_handle_t manager);
// 2: releases every feature; GNSDK_ERR_NOT_INITIALIZED when the DSP is not initialised.
using gnsdk_dsp_shutdown_fn = gnsdk_error_t();
// 5: a feature of `algorithm` for PCM of the given format, on a live user.
using gnsdk_dsp_feature_begin_fn = gnsdk_error_t(gnsdk_user_handle_t user, const char* algorithm, uint32_t sample_rate,
                                                 uint32_t bits_per_sample, uint32_t channels,
                                                 gnsdk_feature_handle_t* feature);
// 6: `byte_count` bytes of PCM (`pcm` may be null only when the count is 0). Bytes short of a whole
// frame wait for the next write. `*complete` becomes 1 from the write that reaches the algorithm's
// threshold on, else 0; later writes are accepted and ignored.
using gnsdk_dsp_feature_write_fn = gnsdk_error_t(gnsdk_feature_handle_t feature, const void* pcm, size_t byte_count,
                                                 uint8_t* complete);
// 7: no more audio; a partial frame still waiting is dropped.
using gnsdk_dsp_feature_end_of_audio_fn = gnsdk_error_t(gnsdk_feature_handle_t feature);
// 8: after the end of audio: the fingerprint text, owned by the feature until it is released, and
// when `quality` is not null the quality flags (bit 0: too short).
using gnsdk_dsp_feature_data_fn = gnsdk_error_t(gnsdk_feature_handle_t feature, uint32_t* quality, const char** text);
// 9: frees the feature and its text.
using gnsdk_dsp_feature_release_fn = gnsdk_error_t(gnsdk_feature_handle_t feature);

using gnsdk_proc_t = void (*)();

extern "C" {

// Any non-empty licence is taken (`licence` not null, `length` > 0; its bytes are not read). A
// second call before shutdown answers the same handle.
gnsdk_error_t gnsdk_manager_initialize(gnsdk_manager_handle_t* manager, const char* licence, size_t length);
// Releases everything (see above). GNSDK_ERR_NOT_INITIALIZED when not initialised.
gnsdk_error_t gnsdk_manager_shutdown();

// Names a package (non-empty name); registering an id again renames it.
gnsdk_error_t gnsdk_manager_logging_register_package(uint32_t package_id, const char* package_name);
// The layer's messages whose level is in `filter_mask` go to `callback` with `callback_data` and
// `package_id`; enabling a package again replaces its callback.
gnsdk_error_t gnsdk_manager_logging_enable_callback(gnsdk_logging_callback_fn* callback, void* callback_data,
                                                    uint32_t package_id, uint32_t filter_mask);

// A new user with a random 128-bit id bound to `client_id`. The three texts must not be null;
// `client_id` and `client_tag` not empty, `client_id` at most 256 bytes.
gnsdk_error_t gnsdk_manager_user_register_new(const char* client_id, const char* client_tag, const char* app_version,
                                              gnsdk_user_handle_t* user);
// The user as a printable ASCII token (versioned, with the client id, the user id and a checksum),
// owned by the layer until gnsdk_manager_string_free (or shutdown).
gnsdk_error_t gnsdk_manager_user_serialize(gnsdk_user_handle_t user, const char** text);
gnsdk_error_t gnsdk_manager_string_free(const char* text);
// A user from a token of gnsdk_manager_user_serialize; GNSDK_ERR_BAD_USER_TOKEN for any other text.
gnsdk_error_t gnsdk_manager_user_deserialize(const char* text, gnsdk_user_handle_t* user);
gnsdk_error_t gnsdk_manager_user_release(gnsdk_user_handle_t user);

// The function of a DSP role (cast to its gnsdk_dsp_*_fn), or null for any other ordinal.
gnsdk_proc_t gnsdk_dsp_get_proc(uint32_t ordinal);
// Role 9 under its own name.
gnsdk_error_t gnsdk_dsp_feature_release(gnsdk_feature_handle_t feature);

}  // extern "C"
