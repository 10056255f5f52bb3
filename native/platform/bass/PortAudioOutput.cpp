/*
 * Plays 16-bit stereo through a PortAudio stream that is written to with blocking calls. Once
 * Pa_Initialize has succeeded it must be paired with one terminate(): a failing open() does this
 * itself, a successful one leaves it to the destructor. Between the two, stopped_ records whether
 * rest() has halted the stream, so that resume() and the destructor act only where there is
 * something to do.
 */
#include "bass/PortAudioOutput.h"

#include <string>

#include "bass/Log.h"
#include "bass/PortAudio.h"
#include "bass/SoundSystemMessages.h"
#include "bass/SoundSystemPlugins.h"

namespace bass {
namespace {

// PortAudio's end unloads the ALSA plugins its probes loaded.
void terminate() {
    // Marking comes first, because it finds only modules that are still loaded.
    keepSoundSystemPluginsUnderLeakCheck();
    pa().Pa_Terminate();
}

PaDeviceIndex findDevice(const std::string& name) {
    if (name.empty()) return pa().Pa_GetDefaultOutputDevice();
    for (PaDeviceIndex i = 0, count = pa().Pa_GetDeviceCount(); i < count; ++i) {
        const PaDeviceInfo* info = pa().Pa_GetDeviceInfo(i);
        // An input-only device is passed over even if its name matches; among outputs of the same
        // name the first wins. A negative count, PortAudio's error answer, skips the loop and
        // gives paNoDevice.
        if (info && info->maxOutputChannels > 0 && name == info->name) return i;
    }
    return paNoDevice;
}

}  // namespace

std::unique_ptr<PortAudioOutput> PortAudioOutput::open(uint32_t rate, std::string& device, std::string& why) {
    if (!pa().error.empty()) {
        why = pa().error;
        return nullptr;
    }
    captureSoundSystemMessages();
    PaError e = pa().Pa_Initialize();
    // A failed Pa_Initialize must not be matched by Pa_Terminate, so this path returns without
    // terminate().
    if (e != paNoError) {
        why = pa().Pa_GetErrorText(e);
        return nullptr;
    }
    const PaDeviceIndex index = findDevice(device);
    const PaDeviceInfo* info = index == paNoDevice ? nullptr : pa().Pa_GetDeviceInfo(index);
    PaStream* stream = nullptr;
    if (info) {
        PaStreamParameters out{index, 2, paInt16, info->defaultHighOutputLatency, nullptr};
        // The null callback is what selects blocking mode and makes Pa_WriteStream usable.
        e = pa().Pa_OpenStream(&stream, nullptr, &out, rate, paFramesPerBufferUnspecified, paNoFlag, nullptr, nullptr);
        if (e == paNoError) e = pa().Pa_StartStream(stream);
    }
    if (!info || e != paNoError) {
        why = info ? pa().Pa_GetErrorText(e) : device.empty() ? "no default device" : "no device \"" + device + "\"";
        // The stream can be open although starting it failed, so it is closed before PortAudio
        // ends.
        if (stream) pa().Pa_CloseStream(stream);
        terminate();
        return nullptr;
    }
    // The info belongs to PortAudio and is gone after terminate(), so the name is copied out.
    device = info->name;
    const PaStreamInfo* si = pa().Pa_GetStreamInfo(stream);
    // PortAudio gives the latency in seconds: 0.25 becomes 250 ms. Without stream info it is 0.
    return std::unique_ptr<PortAudioOutput>(new PortAudioOutput(stream, rate, si ? static_cast<uint32_t>(si->outputLatency * 1000) : 0));
}

PortAudioOutput::~PortAudioOutput() {
    if (!stopped_) pa().Pa_StopStream(stream_);
    pa().Pa_CloseStream(stream_);
    terminate();
}

bool PortAudioOutput::write(const int16_t* samples, size_t frames) {
    PaError e = pa().Pa_WriteStream(stream_, samples, static_cast<unsigned long>(frames));
    // An underflow only says the device waited for us; the samples were taken.
    if (e == paNoError || e == paOutputUnderflowed) return true;
    logLine(std::string("the audio output failed: ") + pa().Pa_GetErrorText(e));
    return false;
}

void PortAudioOutput::rest() {
    if (stopped_) return;
    // Stopping waits for what was written to play out, so a rest cuts nothing short.
    // A stream that would not stop goes on running, as before the rest.
    const PaError e = pa().Pa_StopStream(stream_);
    if (e != paNoError)
        logLine(std::string("the audio output did not stop: ") + pa().Pa_GetErrorText(e));
    else
        stopped_ = true;
}

bool PortAudioOutput::resume() {
    if (!stopped_) return true;
    const PaError e = pa().Pa_StartStream(stream_);
    // The stream still counts as stopped after a failure, so a later resume() tries again.
    if (e != paNoError) {
        logLine(std::string("the audio output did not start again: ") + pa().Pa_GetErrorText(e));
        return false;
    }
    stopped_ = false;
    return true;
}

}  // namespace bass
