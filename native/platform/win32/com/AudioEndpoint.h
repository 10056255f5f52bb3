#pragma once
// The audio endpoint interfaces, as far as the client's probe of the default output device needs
// them: the device enumerator (CLSID_MMDeviceEnumerator, made by CoCreateInstance on a thread with
// an apartment), the default render endpoint, its audio client, the mix format and the client's
// shared-mode initialisation. Linux has no such service: the endpoint is a model that is free by
// default and can be marked held by another program, in which case Initialize answers
// AUDCLNT_E_DEVICE_IN_USE. Each step can be made to fail through FactSources::comFault; a failed
// CoCreateInstance of the enumerator is what a system without these interfaces answers.
// Thread: any; an object is used by one thread at a time.

#include <cstddef>

#include "win32/base/Memory.h"
#include "win32/com/Com.h"

constexpr DWORD CLSCTX_ALL = 23;
constexpr HRESULT AUDCLNT_E_DEVICE_IN_USE = static_cast<HRESULT>(0x8889000A);
constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = static_cast<HRESULT>(0x88890002);
constexpr HRESULT E_NOTFOUND = static_cast<HRESULT>(0x80070490);
constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 3;

using REFERENCE_TIME = int64_t;

enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2 };
enum AUDCLNT_SHAREMODE { AUDCLNT_SHAREMODE_SHARED = 0, AUDCLNT_SHAREMODE_EXCLUSIVE = 1 };

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};

extern const CLSID CLSID_MMDeviceEnumerator;
extern const IID IID_IMMDeviceEnumerator;
extern const IID IID_IMMDevice;
extern const IID IID_IAudioClient;

struct IAudioClient : IUnknown {
    // The format must be the one GetMixFormat gave (E_POINTER when null). A second call on one
    // client: AUDCLNT_E_ALREADY_INITIALIZED.
    virtual HRESULT Initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags, REFERENCE_TIME bufferDuration,
                               REFERENCE_TIME periodicity, const WAVEFORMATEX* format, const GUID* sessionGuid) = 0;
    // A format the caller frees with CoTaskMemFree: stereo 32-bit float at 48000 Hz.
    virtual HRESULT GetMixFormat(WAVEFORMATEX** format) = 0;
};

struct IMMDevice : IUnknown {
    // Only IID_IAudioClient (E_NOINTERFACE otherwise); `params` must be null.
    virtual HRESULT Activate(REFIID iid, DWORD classContext, void* params, void** object) = 0;
};

struct IMMDeviceEnumerator : IUnknown {
    // Only eRender has an endpoint here; another flow answers E_NOTFOUND.
    virtual HRESULT GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role, IMMDevice** device) = 0;
};

namespace Win32 {

// A new device enumerator with one reference (what CoCreateInstance hands out).
IMMDeviceEnumerator* createDeviceEnumerator();
// Whether another program holds the default output device exclusively.
void setDefaultAudioEndpointHeld(bool held);

}  // namespace Win32
