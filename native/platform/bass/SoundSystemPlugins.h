#pragma once
// ALSA loads its plugins (pulse, a52, jack, ...) while PortAudio probes the devices and unloads them
// when PortAudio terminates. A plugin's libraries may allocate as they load and keep that memory
// for the process (libgomp, which the a52 plugin brings, does); once unloaded, the leak checker
// sees the memory as lost and its report cannot name the library, so no suppression can hold. In
// the sanitized build the plugins stay loaded for the process's life and the memory stays theirs;
// the shipped build unloads them as ALSA does.
// Thread: any; called before PortAudio terminates.

namespace bass {

// In the sanitized build, keeps every ALSA plugin now loaded loaded for the rest of the process.
void keepSoundSystemPluginsUnderLeakCheck();

}  // namespace bass
