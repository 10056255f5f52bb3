#pragma once
// The sound system's own complaints, taken off standard error. Opening PortAudio probes ALSA's
// every configured device and a JACK server, and both libraries print each failed probe: some
// sixty lines on a machine without sound, before the one line that says the null output plays.
// They go to the layer's debug lines instead (bass/Log.h), where a client that wants them can
// keep them in its own log.
// Thread: any; the capture is installed once per process.

namespace bass {

// Points ALSA's error handler and JACK's error and info functions at the debug lines, where the
// process has those libraries; later calls do nothing.
void captureSoundSystemMessages();

}  // namespace bass
