#pragma once
// Where this layer's machine facts come from, replaceable so tests can make any one of them fail
// (or answer a chosen value), and failure injection for the registry and the COM/WMI steps.
//
// Each fact source returns std::nullopt when the fact cannot be read; an empty std::function
// counts as a failing source. What each API reports then:
//   userName            GetUserNameW: FALSE, ERROR_NONE_MAPPED
//   hostName            GetComputerNameW: FALSE, ERROR_FILE_NOT_FOUND;
//                       LookupAccountNameW: FALSE, ERROR_NONE_MAPPED;
//                       Winsock::gethostname: SOCKET_ERROR, WSAENETDOWN
//   machineId           HKLM "MachineGuid": ERROR_FILE_NOT_FOUND; LookupAccountNameW: ERROR_NONE_MAPPED
//                       (an id that is not 32 hexadecimal digits counts as a failure)
//   cpuMHz              HKLM "~MHz": ERROR_FILE_NOT_FOUND (the key itself still opens)
//   biosSerial          IWbemServices::ExecQuery on Win32_BIOS: WBEM_E_NOT_FOUND
//   volume              GetVolumeInformationW: FALSE, ERROR_PATH_NOT_FOUND
//   diskSpace           GetDiskFreeSpaceExW: FALSE, ERROR_PATH_NOT_FOUND
//   memory              GlobalMemoryStatusEx: FALSE, ERROR_NOT_SUPPORTED
//   machineArchitecture GetNativeSystemInfo: PROCESSOR_ARCHITECTURE_UNKNOWN
//   uiLocale            GetUserDefaultUILanguage: 0x409 (English, United States);
//                       GetUserGeoID: GEOID_NOT_AVAILABLE
// The fault hooks are empty by default; when set, a returned value replaces the step's answer.
//
// Thread: facts are read from any thread; the set is replaced (ScopedFactSources) only by tests,
// while no other thread reads it.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "win32/base/Types.h"

namespace Win32 {

struct VolumeFacts {
    DWORD serialNumber = 0;
    DWORD maxComponentLength = 255;
    std::wstring fileSystemName;
};

struct DiskSpaceFacts {
    uint64_t availableToCaller = 0;  // free bytes an unprivileged process may use
    uint64_t total = 0;
    uint64_t free = 0;
};

struct MemoryFacts {
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;
    uint64_t totalSwap = 0;
    uint64_t availableSwap = 0;
};

enum class ComStep {
    CoInitializeEx, CoInitializeSecurity, CoCreateInstance, ConnectServer, CoSetProxyBlanket, ExecQuery, Next, Get,
    GetDefaultAudioEndpoint, Activate, GetMixFormat, Initialize
};

enum class RegistryOperation { OpenKey, CreateKey, EnumKey, QueryValue, SetValue, DeleteValue, DeleteKey };

// One registry call as the fault hook sees it. `keyPath` is below `root`, as the caller spelt it,
// without a trailing backslash; `valueName` is empty for key operations.
struct RegistryAccess {
    HKEY root = nullptr;
    std::wstring keyPath;
    std::wstring valueName;
    RegistryOperation operation = RegistryOperation::OpenKey;
    REGSAM access = 0;
};

struct FactSources {
    std::function<std::optional<std::wstring>()> userName;    // the effective user's login name
    std::function<std::optional<std::string>()> hostName;     // the host name, UTF-8
    std::function<std::optional<std::string>()> machineId;    // 32 hexadecimal digits
    std::function<std::optional<DWORD>()> cpuMHz;             // the first processor's speed, rounded
    std::function<std::optional<std::string>()> biosSerial;   // trimmed, UTF-8; may be empty
    std::function<std::optional<VolumeFacts>(const std::string& path)> volume;  // the volume holding `path`
    std::function<std::optional<DiskSpaceFacts>(const std::string& path)> diskSpace;  // the volume holding `path`
    std::function<std::optional<MemoryFacts>()> memory;
    std::function<std::optional<std::string>()> machineArchitecture;  // uname's machine, e.g. "x86_64"
    // The user's locale for messages, as POSIX names it ("en_GB.UTF-8", "de_DE@euro", "C").
    std::function<std::optional<std::string>()> uiLocale;
    // Called at the start of each COM/WMI step; a value is returned by that step, which does
    // nothing else (an injected Next returns no object, an injected Get leaves the value alone).
    std::function<std::optional<HRESULT>(ComStep)> comFault;
    // Called for each registry operation after its arguments are checked; a value is returned
    // as the operation's status and nothing is done.
    std::function<std::optional<LSTATUS>(const RegistryAccess&)> registryFault;
    // Called at the start of each CopyFileW with its source and target; a value fails the copy
    // with that error code before anything is read. Tests may also hold a copy here.
    std::function<std::optional<DWORD>(const std::wstring& source, const std::wstring& target)> fileCopyFault;
};

// The sources that read this Linux machine.
FactSources linuxFactSources();
// The sources in force.
const FactSources& factSources();

// Installs `sources` for its lifetime and restores the previous set afterwards.
class ScopedFactSources {
public:
    explicit ScopedFactSources(FactSources sources);
    ~ScopedFactSources();
    ScopedFactSources(const ScopedFactSources&) = delete;
    ScopedFactSources& operator=(const ScopedFactSources&) = delete;

private:
    FactSources m_previous;
};

// Calls a source, treating an empty one as failing (or, for a fault hook, as "no fault").
template <class Source, class... Args>
auto ask(const Source& source, Args&&... args) -> decltype(source(std::forward<Args>(args)...)) {
    if (!source) return std::nullopt;
    return source(std::forward<Args>(args)...);
}

// The failure the current sources inject into a COM call at `step`; nullopt to let it run.
std::optional<HRESULT> injectedComFault(ComStep step);

// The machine id's 16 bytes from the current source; nullopt when it fails or is malformed.
std::optional<std::array<uint8_t, 16>> machineIdBytes();

}  // namespace Win32
