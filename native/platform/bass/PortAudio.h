#pragma once
// PortAudio's functions as the output calls them, loaded with PortAudio (and the ALSA and JACK
// libraries it brings) when the first output device is opened rather than at every start of the
// program.
// Thread: any.

#include <portaudio.h>

#include "loader/SharedLibrary.h"

namespace bass {

#define TARSEK_PORTAUDIO_FUNCTIONS(F) \
    F(Pa_CloseStream) F(Pa_GetDefaultOutputDevice) F(Pa_GetDeviceCount) F(Pa_GetDeviceInfo) F(Pa_GetErrorText) F(Pa_GetStreamInfo) \
    F(Pa_Initialize) F(Pa_OpenStream) F(Pa_StartStream) F(Pa_StopStream) F(Pa_Terminate) F(Pa_WriteStream)

struct PortAudioFunctions {
    TARSEK_LOADED_FUNCTIONS(TARSEK_PORTAUDIO_FUNCTIONS)
};

using PortAudio = loader::Loaded<PortAudioFunctions>;

// Loaded at the first call; an output exists only where this succeeded.
const PortAudio& pa();

}  // namespace bass
