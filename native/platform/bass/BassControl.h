#pragma once
// Control of the audio library for the process entry and for tests, kept apart from the client-facing
// bass.h: the null output and its clock, a test's own output and the clock the mixer rests by, a tap of the mixed samples, the network configuration and
// injected failures. Nothing here weakens a default: certificate verification stays on.
// Thread: any.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bass/Overrides.h"
#include "bass/bass.h"

namespace bass::control {

// Before BASS_Init: play through the null output even where a device exists.
void forceNullOutput(bool force);
// Before BASS_Init: the first play opens the output `open` makes instead of the device (or the null
// output); an empty function restores the device.
void useOutput(OutputFactory open);
// Before BASS_Init: the clock that times the output's rest after the last play (Mixer::kRestAfter)
// and the tries of a lost device (Mixer::kRetryEvery); null restores the steady clock.
void setMixerClock(std::shared_ptr<MixerClock> clock);
// The null output consumes `scale` seconds of audio per second of the monotonic clock (1 by default).
void setClockScale(double scale);
// Every mixed block, on the mixing thread; an empty function removes the tap.
void setTap(SampleTap tap);
// Set by the process entry from the browser's network switches; applies to URL streams made
// afterwards.
void setNetConfig(const NetConfig& config);
// Where the layer's log lines go; an empty function restores standard error.
void setLogSink(std::function<void(const std::string&)> sink);
// Where its debug lines go (what the sound system says while the output is opened); an empty
// function drops them.
void setDebugLogSink(std::function<void(const std::string&)> sink);

// Injected failures; a code of 0 removes one.
void failInit(int code);
void failPluginLoad(const std::string& name, int code);
// BASS_PluginGetInfo answers null with `code`.
void failPluginInfo(int code);
// BASS_GetConfig(35) answers `value`, as a different build of the library would.
void answerConfig35(std::optional<uint32_t> value);
// The next BASS_ChannelPlay, once.
void failNextPlay(int code = BASS_ERROR_BUFLOST);
// BASS_ChannelSetSync of `type` (without BASS_SYNC_ONETIME).
void failSync(DWORD type, int code);
void failStreamCreate(int code);
void failBytes2Seconds(int code);
void failStreamFree(int code);

// Frees the library when initialised, forgets loaded plug-ins and injected failures, and restores
// the configuration, the output choice, the clocks, the tap, the network configuration and where
// log lines go.
void reset();

}  // namespace bass::control
