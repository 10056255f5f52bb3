#pragma once
// Prepares the audio library for the process and releases it again: the default output device,
// the codec plug-ins and the file extensions they open, the network proxy and network options,
// and the decision whether a lost sample buffer means another program took the output device.
// Thread: the caller's (the renderer thread for the player). The extension set is written only
// by Init and read after it on the same thread. Failures are logged here and reported by the
// results; nothing reaches the page from this file.

#include <QVariantMap>

#include <set>
#include <string>

namespace Vorlyn {
namespace Audio {

// True when the library is ready to play, also when it was initialised before (by anyone in this
// process). False for a different build of the library or a device that cannot be opened.
bool Init();
// False only when freeing the library fails; plug-ins and the extension set stay.
bool Shutdown();
// Hands the library "[user[:password]@]host[:port]"; any argument may be null, and a null host
// leaves the library's proxy as it was (false).
bool NetProxy(const char* host, const char* port, const char* user, const char* password);
bool IsInitialized();
// The extensions the library opens, without "*." and in the library's case, ascending.
const std::set<std::string>& GetSupportedExtensions();

// 0, or the library's error code; the value is written in both cases (all ones on failure).
int GetConfig(int option, int& value);
int SetConfig(int option, int value);
int GetNetBufferMs(int& value);
int SetNetBufferMs(int value);
int GetNetConnectTimeout(int& value);
int SetNetConnectTimeout(int value);
int GetNetPreBufferPercent(int& value);
int SetNetPreBufferPercent(int value);
int GetNetReadTimeout(int& value);
int SetNetReadTimeout(int value);

// Adds the extensions of one plug-in format's filter ("*.flac;*.fla"): every piece between two
// ";" counts, even an empty one (a ";" at the very end adds none), without its leading "*" and ".".
void addFilterExtensions(const std::string& filter, std::set<std::string>& extensions);

// A lost sample buffer (code 4) while another program holds the output device becomes code 107;
// every other map is left as it is.
void HandleBufferLost(QVariantMap& errorParams);
// Whether a shared-mode client cannot be opened on the default output because another program
// holds the device. Needs COM on the calling thread; without it the answer is false.
bool DeviceInUse();

}  // namespace Audio
}  // namespace Vorlyn
