#include "bass/PortAudioOutput.h"

#include <portaudio.h>

#include <string>

#include "bass/Log.h"
#include "bass/SoundSystemMessages.h"

namespace bass {

std::unique_ptr<PortAudioOutput> PortAudioOutput::open(uint32_t rate) {
    captureSoundSystemMessages();
    PaError e = Pa_Initialize();
    if (e != paNoError) {
        logLine(std::string("no audio output: ") + Pa_GetErrorText(e));
        return nullptr;
    }
    PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    PaStream* stream = nullptr;
    if (info) {
        PaStreamParameters out{device, 2, paInt16, info->defaultHighOutputLatency, nullptr};
        e = Pa_OpenStream(&stream, nullptr, &out, rate, paFramesPerBufferUnspecified, paNoFlag, nullptr, nullptr);
        if (e == paNoError) e = Pa_StartStream(stream);
    }
    if (!info || e != paNoError) {
        logLine(std::string("no audio output: ") + (info ? Pa_GetErrorText(e) : "no default device"));
        if (stream) Pa_CloseStream(stream);
        Pa_Terminate();
        return nullptr;
    }
    const PaStreamInfo* si = Pa_GetStreamInfo(stream);
    return std::unique_ptr<PortAudioOutput>(new PortAudioOutput(stream, rate, si ? static_cast<uint32_t>(si->outputLatency * 1000) : 0));
}

PortAudioOutput::~PortAudioOutput() {
    Pa_StopStream(stream_);
    Pa_CloseStream(stream_);
    Pa_Terminate();
}

bool PortAudioOutput::write(const int16_t* samples, size_t frames) {
    PaError e = Pa_WriteStream(stream_, samples, static_cast<unsigned long>(frames));
    // An underflow only says the device waited for us; the samples were taken.
    if (e == paNoError || e == paOutputUnderflowed) return true;
    logLine(std::string("the audio output failed: ") + Pa_GetErrorText(e));
    return false;
}

}  // namespace bass
