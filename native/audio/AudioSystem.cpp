/*
 * Starts and stops the audio library, collects the file extensions it can play, passes network
 * settings through to it and probes whether another program holds the output device. Init checks
 * the library build first, then configures it, opens the device and only then registers extensions
 * and loads plugins. A wrong build or a device that won't open makes Init fail, while a plugin
 * that won't load is just logged. HandleBufferLost uses the device probe to refine an error map
 * before it is reported.
 */
#include "audio/AudioSystem.h"

#include <QString>

#include <iterator>

#include "Util/src/ComRef.h"
#include "audio/AudioErrors.h"
#include "platform/bass/BassControl.h"
#include "platform/bass/bass.h"
#include "platform/win32/com/AudioEndpoint.h"

namespace Vorlyn {

namespace {

// Option 35 is unknown to the library build the client expects; any answer but a failure means
// another build was loaded, whose behaviour the client was never tested with.
constexpr DWORD kUnknownOption = 35;

// Written without a dot, the same form addFilterExtensions leaves, so both sources can share one
// set.
const char* const kBuiltInExtensions[] = {"mp3", "mp2", "mp1", "ogg", "wav", "aif", "aiff"};
const char* const kPlugins[] = {"bassflac.dll", "basswma.dll", "bass_aac.dll", "bass_alac.dll", "bassopus.dll"};

// Built on first use. GetSupportedExtensions hands out a reference to this same set, so its
// callers also see what plugins add later.
std::set<std::string>& supportedExtensionSet() {
    static std::set<std::string> extensions;
    return extensions;
}

// The library may keep the pointer it is given, so the text lives as long as the process.
std::string& proxyText() {
    static std::string text;
    return text;
}

// If the library gives no information the plugin stays loaded, but its extensions are not added to
// the set.
void getExtensionsForPlugin(HPLUGIN plugin) {
    const BASS_PLUGININFO* info = BASS_PluginGetInfo(plugin);
    if (!info) {
        Audio::describeFailure(VORLYN_LOG(Logging::Warning, "AudioSystem"), BASS_ErrorGetCode());
        return;
    }
    // A null extension list is passed as empty text, for which addFilterExtensions adds nothing.
    for (DWORD i = 0; i < info->formatc; ++i)
        Audio::addFilterExtensions(info->formats[i].exts ? info->formats[i].exts : "", supportedExtensionSet());
}

// A failure doesn't end the loop, so one absent plugin costs its own formats and the others still
// load.
void loadPlugins(const char* const* names, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        VORLYN_LOG(Logging::Debug, "AudioSystem") << "loading " << names[i];
        const HPLUGIN plugin = BASS_PluginLoad(names[i], 0);
        if (plugin)
            getExtensionsForPlugin(plugin);
        else
            Audio::describeFailure(VORLYN_LOG(Logging::Error, "AudioSystem"), BASS_ErrorGetCode()) << "loading " << names[i];
    }
}

bool initDevice(int device) {
    // The audio layer draws nothing, so it needs no window of ours; the desktop's handle would only
    // be passed through.
    if (!BASS_Init(device, 44100, 0, nullptr, nullptr)) {
        Audio::describeFailure(VORLYN_LOG(Logging::Error, "AudioSystem"), BASS_ErrorGetCode());
        return false;
    }
    return true;
}

}  // namespace

namespace Audio {

// Asks the library itself instead of keeping a flag: the query fails until BASS_Init has
// succeeded, and again after BASS_Free.
bool IsInitialized() { return BASS_GetInfo(nullptr) != 0; }

// Splits at semicolons and strips leading stars and dots: "*.aac;*.m4a" adds "aac" and "m4a". A
// piece with nothing else in it, such as "*.*" or the gap in "a;;b", adds an empty string; a
// trailing semicolon adds nothing. Letter case is kept.
void addFilterExtensions(const std::string& filter, std::set<std::string>& extensions) {
    size_t start = 0;
    while (start < filter.size()) {
        size_t end = filter.find(';', start);
        if (end == std::string::npos) end = filter.size();
        const std::string piece = filter.substr(start, end - start);
        const size_t first = piece.find_first_not_of("*.");
        extensions.insert(first == std::string::npos ? std::string() : piece.substr(first));
        start = end + 1;
    }
}

const std::set<std::string>& GetSupportedExtensions() { return supportedExtensionSet(); }

bool Init() {
    VORLYN_LOG(Logging::Trace, "AudioSystem");
    if (IsInitialized()) {
        VORLYN_LOG(Logging::Info, "AudioSystem").setEventName(QStringLiteral("audioAlreadyInitialized"));
        return true;
    }
    // 0xFFFFFFFF is the library's failure answer, and here it is the one wanted. The check comes
    // before any setting is changed or device opened.
    if (BASS_GetConfig(kUnknownOption) != 0xFFFFFFFF) {
        VORLYN_LOG(Logging::Error, "AudioSystem").setEventName(QStringLiteral("wrongBASSdll"));
        return false;
    }
    BASS_SetConfig(BASS_CONFIG_DEV_DEFAULT, 1);
    // What the sound system says of itself while the output opens (ALSA's and JACK's failed probes
    // on a machine without sound) belongs in the log, not on the user's terminal.
    bass::control::setDebugLogSink([](const std::string& line) {
        VORLYN_LOG(Logging::Debug, "AudioSystem").setEventName(QStringLiteral("soundSystemMessage"))
            << QString::fromStdString(line);
    });
    // -1 selects the default output device. Returning here leaves the extension set untouched.
    if (!initDevice(-1)) return false;
    supportedExtensionSet().insert(std::begin(kBuiltInExtensions), std::end(kBuiltInExtensions));
    loadPlugins(kPlugins, std::size(kPlugins));
    return true;
}

// Succeeds when there is nothing to free, so it may be called without a successful Init. The
// extension set keeps its entries, and a later Init adds no duplicates to it.
bool Shutdown() {
    VORLYN_LOG(Logging::Trace, "AudioSystem");
    if (IsInitialized() && !BASS_Free()) {
        describeFailure(VORLYN_LOG(Logging::Error, "AudioSystem"), BASS_ErrorGetCode());
        return false;
    }
    return true;
}

// Builds user:password@host:port: "ann", "pw", "proxy" and "8080" give "ann:pw@proxy:8080". A
// password without a user is ignored, a null port is left out, and a null host returns false
// before the library is asked.
bool NetProxy(const char* host, const char* port, const char* user, const char* password) {
    VORLYN_LOG(Logging::Trace, "AudioSystem");
    std::string& text = proxyText();
    text.clear();
    if (user && *user) {
        text += user;
        if (password && *password) text.append(":").append(password);
        text += "@";
    }
    if (!host) return false;
    text += host;
    if (port) text.append(":").append(port);
    if (BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, text.c_str())) return true;
    describeFailure(VORLYN_LOG(Logging::Warning, "AudioSystem"), BASS_ErrorGetCode());
    return false;
}

// The library's failure answer 0xFFFFFFFF becomes -1 in `value`, which is written even on failure.
// Returns 0 for success, otherwise a library code that errorName can name.
int GetConfig(int option, int& value) {
    value = static_cast<int>(BASS_GetConfig(static_cast<DWORD>(option)));
    return value == -1 ? BASS_ErrorGetCode() : 0;
}

int SetConfig(int option, int value) {
    return BASS_SetConfig(static_cast<DWORD>(option), static_cast<DWORD>(value)) ? 0 : BASS_ErrorGetCode();
}

// These pairs fix the option and keep the return rule of GetConfig and SetConfig.
int GetNetBufferMs(int& value) { return GetConfig(BASS_CONFIG_NET_BUFFER, value); }
int SetNetBufferMs(int value) { return SetConfig(BASS_CONFIG_NET_BUFFER, value); }
int GetNetConnectTimeout(int& value) { return GetConfig(BASS_CONFIG_NET_TIMEOUT, value); }
int SetNetConnectTimeout(int value) { return SetConfig(BASS_CONFIG_NET_TIMEOUT, value); }
int GetNetPreBufferPercent(int& value) { return GetConfig(BASS_CONFIG_NET_PREBUF, value); }
int SetNetPreBufferPercent(int value) { return SetConfig(BASS_CONFIG_NET_PREBUF, value); }
int GetNetReadTimeout(int& value) { return GetConfig(BASS_CONFIG_NET_READTIMEOUT, value); }
int SetNetReadTimeout(int value) { return SetConfig(BASS_CONFIG_NET_READTIMEOUT, value); }

void HandleBufferLost(QVariantMap& errorParams) {
    // A missing or non-numeric code reads as 0, which is not a lost buffer.
    if (errorParams.value(QStringLiteral("errorCode")).toInt() != BASS_ERROR_BUFLOST) return;
    VORLYN_LOG(Logging::Info, "HandleBufferLost").setEventName(QStringLiteral("gotBASSBufferLost"));
    if (!DeviceInUse()) return;
    VORLYN_LOG(Logging::Warning, "HandleBufferLost").setEventName(QStringLiteral("deviceIsInUse"));
    // Code 4 becomes 107 and the name and brief text change with it; the map's other keys stay.
    // When the device is free the map keeps code 4.
    errorParams = makeErrorParams(kError_DeviceInUse, errorParams);
}

// Probes by opening a shared-mode client of its own on the default output. If any step before that
// fails, the answer is false, so the caller keeps its original error.
bool DeviceInUse() {
    ComRef<IMMDeviceEnumerator> enumerator;
    if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                                enumerator.outVoid()))) {
        VORLYN_LOG(Logging::Info, "WasapiDeviceInUse").setEventName(QStringLiteral("cantGetDeviceEnumerator"))
            << " Probably XP System";
        return false;
    }
    ComRef<IMMDevice> device;
    if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.out()))) {
        VORLYN_LOG(Logging::Warning, "WasapiDeviceInUse").setEventName(QStringLiteral("getDefaultAudioEndpointFailed"));
        return false;
    }
    ComRef<IAudioClient> client;
    if (FAILED(device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, client.outVoid()))) {
        VORLYN_LOG(Logging::Warning, "WasapiDeviceInUse").setEventName(QStringLiteral("deviceActivateFailed"));
        return false;
    }
    WAVEFORMATEX* mixFormat = nullptr;
    if (FAILED(client->GetMixFormat(&mixFormat))) {
        VORLYN_LOG(Logging::Warning, "WasapiDeviceInUse").setEventName(QStringLiteral("getMixFormatFailed"));
        return false;
    }
    // 1000 units of 100 ns: the shortest buffer is enough to learn whether the device is free.
    const HRESULT result = client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 1000, 0, mixFormat, nullptr);
    // Just this one result counts as in use; any other, a different failure included, reads as not
    // in use.
    const bool inUse = result == AUDCLNT_E_DEVICE_IN_USE;
    if (!inUse)
        VORLYN_LOG(Logging::Info, "WasapiDeviceInUse").setEventName(QStringLiteral("deviceNotInUse"));
    // GetMixFormat allocates the format and leaves freeing it to the caller, which has to wait
    // until Initialize has read it.
    CoTaskMemFree(mixFormat);
    return inUse;
}

}  // namespace Audio
}  // namespace Vorlyn
