#include "bass/PortAudioOutput.h"

#include <portaudio.h>

#include <string>

#include "bass/Log.h"
#include "bass/SoundSystemMessages.h"
#include "bass/SoundSystemPlugins.h"
#include "loader/SharedLibrary.h"

namespace bass {
namespace {

// PortAudio's functions, loaded with it (and the ALSA and JACK libraries it brings) when the first
// output device is opened rather than at every start of the program.
struct PortAudio {
    decltype(&::Pa_CloseStream) Pa_CloseStream;
    decltype(&::Pa_GetDefaultOutputDevice) Pa_GetDefaultOutputDevice;
    decltype(&::Pa_GetDeviceInfo) Pa_GetDeviceInfo;
    decltype(&::Pa_GetErrorText) Pa_GetErrorText;
    decltype(&::Pa_GetStreamInfo) Pa_GetStreamInfo;
    decltype(&::Pa_Initialize) Pa_Initialize;
    decltype(&::Pa_OpenStream) Pa_OpenStream;
    decltype(&::Pa_StartStream) Pa_StartStream;
    decltype(&::Pa_StopStream) Pa_StopStream;
    decltype(&::Pa_Terminate) Pa_Terminate;
    decltype(&::Pa_WriteStream) Pa_WriteStream;
    std::string error;  // empty when every function was found
};

#define TARSEK_BIND(name) library.bind(api.name, #name)

PortAudio loadPortAudio() {
    PortAudio api{};
    // PortAudio v19's soname. Global, as a linked PortAudio was: the sound system's message capture
    // looks ALSA and JACK up among the process's libraries.
    loader::SharedLibrary library("libportaudio.so.2", loader::SharedLibrary::Scope::Global);
    TARSEK_BIND(Pa_CloseStream);
    TARSEK_BIND(Pa_GetDefaultOutputDevice);
    TARSEK_BIND(Pa_GetDeviceInfo);
    TARSEK_BIND(Pa_GetErrorText);
    TARSEK_BIND(Pa_GetStreamInfo);
    TARSEK_BIND(Pa_Initialize);
    TARSEK_BIND(Pa_OpenStream);
    TARSEK_BIND(Pa_StartStream);
    TARSEK_BIND(Pa_StopStream);
    TARSEK_BIND(Pa_Terminate);
    TARSEK_BIND(Pa_WriteStream);
    if (!library.error().empty()) api.error = "PortAudio could not be loaded: " + library.error();
    return api;
}

#undef TARSEK_BIND

// Loaded at the first call; an output exists only where this succeeded.
const PortAudio& pa() {
    static const PortAudio once = loadPortAudio();
    return once;
}

// PortAudio's end unloads the ALSA plugins its probes loaded.
void terminate() {
    keepSoundSystemPluginsUnderLeakCheck();
    pa().Pa_Terminate();
}

}  // namespace

std::unique_ptr<PortAudioOutput> PortAudioOutput::open(uint32_t rate) {
    if (!pa().error.empty()) {
        logLine("no audio output: " + pa().error);
        return nullptr;
    }
    captureSoundSystemMessages();
    PaError e = pa().Pa_Initialize();
    if (e != paNoError) {
        logLine(std::string("no audio output: ") + pa().Pa_GetErrorText(e));
        return nullptr;
    }
    PaDeviceIndex device = pa().Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : pa().Pa_GetDeviceInfo(device);
    PaStream* stream = nullptr;
    if (info) {
        PaStreamParameters out{device, 2, paInt16, info->defaultHighOutputLatency, nullptr};
        e = pa().Pa_OpenStream(&stream, nullptr, &out, rate, paFramesPerBufferUnspecified, paNoFlag, nullptr, nullptr);
        if (e == paNoError) e = pa().Pa_StartStream(stream);
    }
    if (!info || e != paNoError) {
        logLine(std::string("no audio output: ") + (info ? pa().Pa_GetErrorText(e) : "no default device"));
        if (stream) pa().Pa_CloseStream(stream);
        terminate();
        return nullptr;
    }
    const PaStreamInfo* si = pa().Pa_GetStreamInfo(stream);
    return std::unique_ptr<PortAudioOutput>(new PortAudioOutput(stream, rate, si ? static_cast<uint32_t>(si->outputLatency * 1000) : 0));
}

PortAudioOutput::~PortAudioOutput() {
    pa().Pa_StopStream(stream_);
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

}  // namespace bass
