#pragma once
// Control of the fingerprint layer for tests, kept apart from the client-facing gnsdk.h: injected
// failures, so that every failure path of the client can be reached. Nothing here is active unless
// a test sets it. Each injected answer is reported through the logging callback (level WARNING).
// Thread: any.

#include <cstdint>

namespace gnsdk::control {

// The calls a failure can be injected into: the manager's functions and the DSP's roles.
enum class Call {
    ManagerInitialize,
    ManagerShutdown,
    LoggingRegisterPackage,
    LoggingEnableCallback,
    UserRegisterNew,
    UserSerialize,
    UserDeserialize,
    UserRelease,
    StringFree,
    DspInitialize,
    DspShutdown,
    FeatureBegin,
    FeatureWrite,
    FeatureEndOfAudio,
    FeatureData,
    FeatureRelease,
};

// Calls of `call` are counted from now: the `nth` (1 = the next) and every later one, or only the
// `nth` when `once`, return `code` without doing anything. A code of 0 removes the failure.
void failCall(Call call, uint32_t code, unsigned nth = 1, bool once = false);
// The same calls answer success with a null handle or a null text, creating nothing. Only for the
// calls that give one (ManagerInitialize, UserRegisterNew, UserDeserialize, UserSerialize,
// FeatureBegin, FeatureData); false for the others.
bool answerNull(Call call, unsigned nth = 1, bool once = false);
// gnsdk_dsp_get_proc answers null for `ordinal`.
void hideProc(uint32_t ordinal);
// Feature writes report 0 even where the threshold is reached.
void holdCompletion(bool hold);
// Feature data sets quality bit 0 ("too short") whatever the audio was.
void forceTooShort(bool force);

// Removes every injected failure. Leaves the layer's state (manager, users, features) alone.
void reset();

}  // namespace gnsdk::control
