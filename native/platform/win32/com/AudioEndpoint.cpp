/*
 * Models the default output device as a chain of objects, each made by the one before it: the
 * enumerator gives a device, the device activates an audio client, and the client reports its
 * format and is initialised. Each of these steps first asks for an injected fault, and returns it
 * before doing any work. The objects share one process-wide flag that marks the endpoint as held.
 */
#include "win32/com/AudioEndpoint.h"

#include <atomic>
#include <optional>

#include "win32/com/ComObject.h"
#include "win32/system/FactSources.h"

const CLSID CLSID_MMDeviceEnumerator = {0x7a5e0010, 0x0000, 0x4000, {0x80, 0x00, 0x54, 0x61, 0x72, 0x73, 0x65, 0x6b}};
const IID IID_IMMDeviceEnumerator = {0x7a5e0011, 0x0000, 0x4000, {0x80, 0x00, 0x54, 0x61, 0x72, 0x73, 0x65, 0x6b}};
const IID IID_IMMDevice = {0x7a5e0012, 0x0000, 0x4000, {0x80, 0x00, 0x54, 0x61, 0x72, 0x73, 0x65, 0x6b}};
const IID IID_IAudioClient = {0x7a5e0013, 0x0000, 0x4000, {0x80, 0x00, 0x54, 0x61, 0x72, 0x73, 0x65, 0x6b}};

namespace {

using Win32::ComObject;

// Read at each Initialize call, so a change also affects clients that already exist. Atomic
// because it may be set on another thread.
std::atomic<bool> endpointHeld{false};

class AudioClient final : public ComObject<IAudioClient> {
public:
    AudioClient() : ComObject(IID_IAudioClient) {}

    HRESULT Initialize(AUDCLNT_SHAREMODE /*shareMode*/, DWORD /*streamFlags*/, REFERENCE_TIME /*bufferDuration*/,
                       REFERENCE_TIME /*periodicity*/, const WAVEFORMATEX* format, const GUID* /*sessionGuid*/) override {
        if (const auto fault = Win32::injectedComFault(Win32::ComStep::Initialize)) return *fault;
        if (!format) return E_POINTER;
        // A client that is already initialised gets this answer even if the endpoint has since
        // become held.
        if (m_initialised) return AUDCLNT_E_ALREADY_INITIALIZED;
        if (endpointHeld) return AUDCLNT_E_DEVICE_IN_USE;
        // Set only once every check has passed, so a client refused while the endpoint was held
        // can try again after it is released.
        m_initialised = true;
        return S_OK;
    }

    HRESULT GetMixFormat(WAVEFORMATEX** format) override {
        if (const auto fault = Win32::injectedComFault(Win32::ComStep::GetMixFormat)) return *fault;
        if (!format) return E_POINTER;
        // The numbers depend on each other: 2 channels of 32 bits make a block of 8 bytes, and
        // 48000 blocks a second make 384000 bytes a second. cbSize is 0 because no extra format
        // data follows the structure.
        auto* mix = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
        if (!mix) return E_OUTOFMEMORY;
        *mix = WAVEFORMATEX{WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 48000 * 8, 8, 32, 0};
        *format = mix;
        return S_OK;
    }

private:
    bool m_initialised = false;
};

class Device final : public ComObject<IMMDevice> {
public:
    Device() : ComObject(IID_IMMDevice) {}

    HRESULT Activate(REFIID iid, DWORD /*classContext*/, void* params, void** object) override {
        if (const auto fault = Win32::injectedComFault(Win32::ComStep::Activate)) return *fault;
        if (!object) return E_POINTER;
        *object = nullptr;
        if (params) return E_INVALIDARG;
        if (iid != IID_IAudioClient) return E_NOINTERFACE;
        *object = static_cast<IAudioClient*>(new AudioClient());
        return S_OK;
    }
};

class DeviceEnumerator final : public ComObject<IMMDeviceEnumerator> {
public:
    DeviceEnumerator() : ComObject(IID_IMMDeviceEnumerator) {}

    HRESULT GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole /*role*/, IMMDevice** device) override {
        if (const auto fault = Win32::injectedComFault(Win32::ComStep::GetDefaultAudioEndpoint)) return *fault;
        if (!device) return E_POINTER;
        *device = nullptr;
        if (dataFlow != eRender) return E_NOTFOUND;
        *device = new Device();
        return S_OK;
    }
};

}  // namespace

namespace Win32 {

IMMDeviceEnumerator* createDeviceEnumerator() { return new DeviceEnumerator(); }

void setDefaultAudioEndpointHeld(bool held) { endpointHeld = held; }

}  // namespace Win32
