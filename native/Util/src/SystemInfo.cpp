/*
 * Reads facts about the Windows machine (registry values, SID, host name, WMI, volume serial,
 * memory) and condenses six of them into one device id. Failures come back as ordinary values,
 * such as -1, an error text or an empty string. generateDeviceId keeps the finished id behind a
 * mutex; computeDeviceId, called outside that lock, runs the six readers and hashes their results.
 * Failure texts are hashed just like real values, so their wording, the order of the parts and the
 * salt all shape the id.
 */
#include "Util/src/SystemInfo.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <mutex>
#include <vector>

#include "Util/src/ComRef.h"
#include "Util/src/LogStream.h"
#include "Util/src/ScopedResource.h"
#include "Util/src/Storage.h"
#include "Util/src/SystemErrorText.h"
#include "Util/src/WindowsVersionUtil.h"
#include "platform/win32/Windows.h"

namespace Tarsek {
namespace SystemInfo {

using Vorlyn::Logging;
using Vorlyn::systemErrorText;

namespace {

// What getVolumeId returns when the serial cannot be read. It is hashed as decimal text, so
// another number would change the device id of machines where that read fails.
constexpr uint32_t kVolumeIdFailure = 3556551442u;
constexpr DWORD kLicenseBytes = 164;

std::string narrow(const wchar_t* text) {
    return QString::fromWCharArray(text).toStdString();
}

// QStringLiteral needs a literal, so `name` cannot be a variable; readMachineValue, whose event
// names arrive at run time, uses VORLYN_LOG directly. The expression is left open so that callers
// can chain metadata or text.
#define SYSINFO_EVENT(level, name) VORLYN_LOG(level, "SystemInfoWin").setEventName(QStringLiteral(name))

// Reads one value of a machine key, first in the default view, then once more in the 64-bit view.
// The events differ only by their names, given per caller.
struct MachineValueEvents {
    const char* function;  // the reader's name, which its events carry
    // The two `initial` names go with warnings from the default view, the other two with errors
    // from the 64-bit view.
    const char* initialOpenFailed;
    const char* initialReadFailed;
    const char* openFailed;
    const char* readFailed;
};

// Returns no status: a caller sees a failure only through what its buffer holds, so it must
// initialise the buffer first.
void readMachineValue(const wchar_t* subKey, const wchar_t* valueName, DWORD type, BYTE* buffer, DWORD size,
                      const MachineValueEvents& events) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE, &key);
    // A key that cannot be opened ends the attempt here. The 64-bit view is tried only when the
    // key opened but the value could not be read.
    if (status != ERROR_SUCCESS) {
        VORLYN_LOG(Logging::Warning, "SystemInfoWin")
            .addMetadata(QStringLiteral("function"), QLatin1String(events.function))
            .setEventName(QLatin1String(events.initialOpenFailed))
            .addMetadata(QStringLiteral("errorCode"), int(status));
        return;
    }
    DWORD readSize = size;
    DWORD readType = type;
    status = RegQueryValueExW(key, valueName, nullptr, &readType, buffer, &readSize);
    RegCloseKey(key);
    if (status == ERROR_SUCCESS)
        return;
    VORLYN_LOG(Logging::Warning, "SystemInfoWin")
        .addMetadata(QStringLiteral("function"), QLatin1String(events.function))
        .setEventName(QLatin1String(events.initialReadFailed))
        .addMetadata(QStringLiteral("errorCode"), int(status));

    key = nullptr;
    // A 32-bit process is redirected to its own view of HKLM\SOFTWARE, where a value written by
    // the 64-bit system can be missing; this flag asks for the 64-bit view.
    status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key);
    if (status != ERROR_SUCCESS) {
        VORLYN_LOG(Logging::Error, "SystemInfoWin")
            .addMetadata(QStringLiteral("function"), QLatin1String(events.function))
            .setEventName(QLatin1String(events.openFailed))
            .addMetadata(QStringLiteral("errorCode"), int(status));
        return;
    }
    // The first query has overwritten both variables. If it stored a larger size that it needed,
    // passing that on would claim more room than `buffer` has.
    readSize = size;
    readType = type;
    status = RegQueryValueExW(key, valueName, nullptr, &readType, buffer, &readSize);
    if (status != ERROR_SUCCESS) {
        VORLYN_LOG(Logging::Error, "SystemInfoWin")
            .addMetadata(QStringLiteral("function"), QLatin1String(events.function))
            .setEventName(QLatin1String(events.readFailed))
            .addMetadata(QStringLiteral("errorCode"), int(status));
    }
    RegCloseKey(key);
}

// Success obliges the caller to call CoUninitialize once on the same thread, also when COM was
// already initialised there. After a failure the caller must not, because nothing is left to
// balance.
HRESULT InitializeCom() {
    HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(result)) {
        SYSINFO_EVENT(Logging::Error, "systemInfoInitializeComFailed")
            .addMetadata(QStringLiteral("errorCode"), systemErrorText(DWORD(result)));
        return result;
    }
    result = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    // Security can be set only once per process, so RPC_E_TOO_LATE means it is already in place,
    // for instance on a second call, and counts as success. Other failures undo the CoInitializeEx
    // above before returning.
    if (FAILED(result) && result != RPC_E_TOO_LATE) {
        CoUninitialize();
        SYSINFO_EVENT(Logging::Error, "systemInfoInitializeSecurityFailed")
            .addMetadata(QStringLiteral("errorCode"), systemErrorText(DWORD(result)));
        return result;
    }
    SYSINFO_EVENT(Logging::Warning, "systemInfoInitializeSecurityAlreadyCalled")
        .addMetadata(QStringLiteral("returnCode"), systemErrorText(DWORD(result)));
    return S_OK;
}

// On success both references are filled. A failure after the locator was made resets what was
// obtained, so the caller can shut COM down at once.
HRESULT GetWbemService(Vorlyn::ComRef<IWbemLocator>& locator, Vorlyn::ComRef<IWbemServices>& services) {
    HRESULT result =
        CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, locator.outVoid());
    if (FAILED(result)) {
        SYSINFO_EVENT(Logging::Error, "createWMIComInterfaceFailed")
            .addMetadata(QStringLiteral("errorCode"), systemErrorText(DWORD(result)));
        return result;
    }
    // The interface takes BSTRs, which carry a length in front of the text that a plain wide
    // literal lacks.
    BSTR ns = SysAllocString(L"ROOT\\CIMV2");
    result = locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.out());
    SysFreeString(ns);
    if (FAILED(result)) {
        locator.reset();
        SYSINFO_EVENT(Logging::Error, "connectToWMIFailed")
            .addMetadata(QStringLiteral("errorCode"), systemErrorText(DWORD(result)));
        return result;
    }
    // Sets how calls through this proxy authenticate and lets WMI act as the calling user when it
    // answers queries.
    result = CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    if (FAILED(result)) {
        services.reset();
        locator.reset();
        SYSINFO_EVENT(Logging::Error, "setProxyBlanketFailed")
            .addMetadata(QStringLiteral("errorCode"), systemErrorText(DWORD(result)));
        return result;
    }
    return S_OK;
}

// Copies the first string value of `property` among the query's objects into `out` (narrowed to
// the low byte of each unit, cut to `size` - 1 characters). S_OK with `out` untouched when no
// object has a string value.
HRESULT QueryValue(IWbemServices* services, const wchar_t* query, const wchar_t* property, char* out, size_t size) {
    Vorlyn::ComRef<IEnumWbemClassObject> enumerator;
    Vorlyn::ComRef<IWbemClassObject> object;
    try {
        BSTR language = SysAllocString(L"WQL");
        BSTR text = SysAllocString(query);
        // With RETURN_IMMEDIATELY the call does not wait for results, so a query can succeed here
        // and still report its error from Next below.
        HRESULT result = services->ExecQuery(language, text, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                             nullptr, enumerator.out());
        SysFreeString(text);
        SysFreeString(language);
        if (FAILED(result)) {
            SYSINFO_EVENT(Logging::Error, "iWbemServicesQueryFailed")
                .addMetadata(QStringLiteral("errorCode"), systemErrorText(DWORD(result)));
            return result;
        }
        for (;;) {
            ULONG returned = 0;
            result = enumerator->Next(WBEM_INFINITE, 1, object.out(), &returned);
            // A failed step ends the search like the end of the results: the caller gets S_OK and
            // finds `out` as it passed it in.
            if (FAILED(result)) {
                SYSINFO_EVENT(Logging::Error, "iWbemServicesQueryEnumeratorNextFailed")
                    .addMetadata(QStringLiteral("errorCode"), systemErrorText(DWORD(result)));
                return S_OK;
            }
            // The end of the results is a success code too, so it shows in the count and not in
            // FAILED.
            if (returned == 0)
                return S_OK;
            VARIANT value;
            VariantInit(&value);
            result = object->Get(property, 0, &value, nullptr, nullptr);
            if (FAILED(result)) {
                SYSINFO_EVENT(Logging::Error, "iWbemServicesQueryObjectGetFailed")
                    .addMetadata(QStringLiteral("errorCode"), systemErrorText(DWORD(result)));
                return result;
            }
            if (value.vt == VT_BSTR && value.bstrVal) {
                // `size` must be at least 1, or the subtraction wraps round. The caller's 255
                // bytes hold up to 254 characters and the terminator. Keeping the low byte turns
                // U+0141 into 0x41, the letter A.
                const size_t length = std::min<size_t>(SysStringLen(value.bstrVal), size - 1);
                for (size_t i = 0; i < length; ++i)
                    out[i] = char(value.bstrVal[i] & 0xFF);
                out[length] = '\0';
                VariantClear(&value);
                return S_OK;
            }
            VariantClear(&value);
        }
    } catch (const std::exception& e) {
        SYSINFO_EVENT(Logging::Error, "iWbemServicesQueryProcessingFailed") << " Failure: " << e.what();
        return E_FAIL;
    }
}

QString sha1Hex(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}

// Fixed for the whole system: changing it changes every installation's id.
const QByteArray& deviceIdSalt() {
    static const QByteArray salt = QByteArray::fromHex("7b1e3f0c96d2a45e08c7f1b3e5a9d260");
    return salt;
}

// Guards g_deviceId alone; never held while logging (see generateDeviceId).
std::mutex g_deviceIdMutex;
std::string g_deviceId;

}  // namespace

std::string getCPUType() {
    SYSTEM_INFO info{};
    // The native variant reports the real processor even to a 32-bit process running on 64-bit
    // Windows. Architectures without a case, such as ARM64, give an empty string.
    GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64: return "x64";
    case PROCESSOR_ARCHITECTURE_IA64: return "Intel Itanium";
    case PROCESSOR_ARCHITECTURE_INTEL: return "x86";
    default: return std::string();
    }
}

// Tells its failures apart: -1 when the key cannot be opened, 0 when the key is there but the
// speed cannot be read.
int32_t getCPUSpeedMHz() {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0,
                                   KEY_READ, &key);
    if (status != ERROR_SUCCESS) {
        SYSINFO_EVENT(Logging::Error, "openCPUSpeedRegistryFailed").addMetadata(QStringLiteral("errorCode"), int(status));
        return -1;
    }
    DWORD mhz = 0;
    DWORD size = sizeof(mhz);
    DWORD type = REG_DWORD;
    status = RegQueryValueExW(key, L"~MHz", nullptr, &type, reinterpret_cast<BYTE*>(&mhz), &size);
    if (status != ERROR_SUCCESS) {
        SYSINFO_EVENT(Logging::Error, "readCPUSpeedRegistryFailed").addMetadata(QStringLiteral("errorCode"), int(status));
        mhz = 0;
    }
    RegCloseKey(key);
    return int32_t(mhz);
}

int32_t getMBytesRAM() {
    MEMORYSTATUSEX status{};
    // The call fails unless the structure states its own size first.
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) {
        // Taken before logging, since the system calls made by a log line may replace the thread's
        // last error.
        const DWORD code = GetLastError();
        SYSINFO_EVENT(Logging::Error, "getRamSizeFailed")
            .addMetadata(QStringLiteral("error"), systemErrorText(code))
            .addMetadata(QStringLiteral("errorCode"), uint(code));
        return -1;
    }
    // A shift by 20 divides by 1048576, so 8589934592 bytes give 8192.
    return int32_t(uint32_t(status.ullTotalPhys >> 20));
}

int32_t getPrimaryDiskSizeMB() {
    return -1;
}

std::string getOsType() {
    return "win";
}

std::string getOsVersion() {
    using namespace Vorlyn::WindowsVersionUtil;
    return versionName(getCurrentWindowsVersion()).toStdString();
}

std::string getHostname() {
    WSADATA data{};
    const int32_t startup = WSAStartup(MAKEWORD(2, 2), &data);
    if (startup != 0)
        SYSINFO_EVENT(Logging::Error, "wsaStartupFailed").addMetadata(QStringLiteral("errorCode"), int(startup));
    char buffer[256] = {};
    std::string result;
    if (Winsock::gethostname(buffer, int32_t(sizeof(buffer))) == 0) {
        // The bounded length covers a name that fills the buffer without a terminator.
        result.assign(buffer, strnlen(buffer, sizeof(buffer)));
    } else {
        const int32_t code = WSAGetLastError();
        SYSINFO_EVENT(Logging::Error, "getHostNameFailed").addMetadata(QStringLiteral("errorCode"), int(code));
        result = "getHostname error: " + std::to_string(code);
    }
    // Only a successful WSAStartup may be balanced. The error code was read above because this
    // call could replace it.
    if (startup == 0)
        WSACleanup();
    return result;
}

QString getUserName() {
    wchar_t buffer[257] = {};
    DWORD size = DWORD(std::size(buffer));
    if (!GetUserNameW(buffer, &size))
        return QString();
    return QString::fromWCharArray(buffer);
}

std::string getMachineGUID() {
    wchar_t buffer[256] = {};
    // One unit less than the buffer is offered, so the last stays zero: registry strings need not
    // be stored with a terminator, and narrow reads up to one.
    readMachineValue(L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid", REG_SZ, reinterpret_cast<BYTE*>(buffer),
                     DWORD(sizeof(buffer) - sizeof(wchar_t)),
                     {"Tarsek::SystemInfo::getMachineGUID", "initialOpenOfMachineGUIDRegistryFailed", "initialReadOfMachineGUIDRegistryFailed",
                      "openOfMachineGUIDRegistryFailed", "readOfMachineGUIDRegistryFailed"});
    return narrow(buffer);
}

std::string getWindowsLicense() {
    BYTE buffer[kLicenseBytes] = {};
    readMachineValue(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\", L"DigitalProductId", REG_BINARY, buffer,
                     kLicenseBytes,
                     {"Tarsek::SystemInfo::getWindowsLicense", "initialOpenOfProductIdRegistryFailed", "initialReadOfProductIdRegistryFailed",
                      "openProductIdRegistryFailed", "readProductIdRegistryFailed"});
    // Encodes the whole buffer however much was read, so the result always has 328 digits, two for
    // each of the 164 bytes.
    return QByteArray(reinterpret_cast<const char*>(buffer), kLicenseBytes).toHex().toUpper().toStdString();
}

std::string getMachineSID() {
    wchar_t computer[16] = {};
    DWORD computerSize = DWORD(std::size(computer));
    if (!GetComputerNameW(computer, &computerSize)) {
        const DWORD code = GetLastError();
        SYSINFO_EVENT(Logging::Error, "getComputerNameFailed")
            .addMetadata(QStringLiteral("error"), systemErrorText(code))
            .addMetadata(QStringLiteral("errorCode"), uint(code));
        return "Error retrieving computer name: " + std::to_string(code);
    }

    std::vector<wchar_t> domain(1024);
    DWORD domainSize = DWORD(domain.size());
    DWORD sidSize = 0;
    SID_NAME_USE use{};
    // This call is meant to fail: with no room for a SID it only reports the size needed. Its
    // result is therefore ignored, and a size still at 0 is the sign of a real error, such as an
    // unknown name.
    LookupAccountNameW(nullptr, computer, nullptr, &sidSize, domain.data(), &domainSize, &use);
    if (sidSize == 0) {
        const DWORD code = GetLastError();
        SYSINFO_EVENT(Logging::Error, "getAccountNameSizeFailed")
            .addMetadata(QStringLiteral("error"), systemErrorText(code))
            .addMetadata(QStringLiteral("errorCode"), uint(code));
        return "Error retrieving SID size: " + std::to_string(code);
    }

    Vorlyn::ScopedResource<HGLOBAL> sid(GlobalAlloc(GPTR, sidSize), [](HGLOBAL memory) { GlobalFree(memory); });
    // The sizing call has changed this to a length of its own, so the full capacity is stated
    // again.
    domainSize = DWORD(domain.size());
    if (!sid.get() || !LookupAccountNameW(nullptr, computer, PSID(sid.get()), &sidSize, domain.data(), &domainSize, &use)) {
        const DWORD code = GetLastError();
        SYSINFO_EVENT(Logging::Error, "getAccountNameFailed")
            .addMetadata(QStringLiteral("error"), systemErrorText(code))
            .addMetadata(QStringLiteral("errorCode"), uint(code));
        return "Error retrieving SID: " + std::to_string(code);
    }

    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(PSID(sid.get()), &text)) {
        const DWORD code = GetLastError();
        SYSINFO_EVENT(Logging::Error, "convertAccountNameSidToStringFailed")
            .addMetadata(QStringLiteral("error"), systemErrorText(code))
            .addMetadata(QStringLiteral("errorCode"), uint(code));
        return "Error converting SID to string: " + std::to_string(code);
    }
    // ConvertSidToStringSidW allocates the text with LocalAlloc, so it goes back through
    // LocalFree, after narrow has copied it.
    Vorlyn::ScopedResource<LPWSTR> textHolder(text, [](LPWSTR t) { LocalFree(t); });
    std::string result = narrow(text);
    if (result.size() > 1023)
        result.resize(1023);
    return result;
}

uint64_t getVolumeId() {
    // The volume of the user's data, not of whatever folder the program was started from: one
    // installation keeps one id wherever it starts. A data folder not made yet lies on the volume
    // of its nearest existing parent.
    QString folder = QDir::cleanPath(QDir(Vorlyn::Storage::GetUserDataBaseLocation()).absolutePath());
    // With "/d/a/b" wanted and only "/d" present, this climbs through "/d/a" to "/d". The root
    // test ends the loop, since the root is its own parent.
    while (!QFileInfo::exists(folder) && folder != QDir::rootPath())
        folder = QFileInfo(folder).path();
    const std::wstring root = folder.toStdWString();
    DWORD serial = 0;
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) {
        const DWORD code = GetLastError();
        SYSINFO_EVENT(Logging::Error, "getVolumeInformationFailed")
            .addMetadata(QStringLiteral("error"), systemErrorText(code))
            .addMetadata(QStringLiteral("errorCode"), uint(code));
        return kVolumeIdFailure;
    }
    return serial;
}

// Returns fixed texts on failure, and computeDeviceId hashes them like a serial number; rewording
// one changes the id of machines that fail at that step.
std::string getBIOSSerialNumber() {
    HRESULT result = InitializeCom();
    if (FAILED(result)) {
        SYSINFO_EVENT(Logging::Error, "getBIOSSNComInitFailed")
            .addMetadata(QStringLiteral("errorCode"), systemErrorText(DWORD(result)));
        return "failed initializing COM";
    }
    Vorlyn::ComRef<IWbemLocator> locator;
    Vorlyn::ComRef<IWbemServices> services;
    result = GetWbemService(locator, services);
    if (FAILED(result)) {
        SYSINFO_EVENT(Logging::Error, "getBIOSSNGetWbemServiceFailed")
            .addMetadata(QStringLiteral("errorCode"), systemErrorText(DWORD(result)));
        CoUninitialize();
        return "failed GetWbemService";
    }
    char buffer[255] = {};
    result = QueryValue(services.get(), L"SELECT SerialNumber FROM Win32_BIOS", L"SerialNumber", buffer, sizeof(buffer));
    // Interface pointers have to be released while COM is still running on this thread, so both go
    // before CoUninitialize instead of at the end of the scope.
    services.reset();
    locator.reset();
    CoUninitialize();
    if (FAILED(result)) {
        SYSINFO_EVENT(Logging::Error, "getBIOSSNQueryBIOSFailed")
            .addMetadata(QStringLiteral("errorCode"), systemErrorText(DWORD(result)));
        return "failed query";
    }
    return std::string(buffer);
}

namespace {

// Reads the machine and hashes what it read. Logs freely: no lock is held here, since a line it
// logs can roll the log file, whose new header asks for the device id again.
std::string computeDeviceId() {
    VORLYN_LOG(Logging::Debug, "SystemInfoWin") << " Starting Device ID gen ";
    const std::string license = getWindowsLicense();
    const std::string guid = getMachineGUID();
    const std::string sid = getMachineSID();
    const std::string host = getHostname();
    const std::string bios = getBIOSSerialNumber();
    const QByteArray volume = QByteArray::number(qulonglong(getVolumeId()));

    // Only hashes of the inputs are logged: the inputs themselves identify the machine.
    const auto hashOf = [](const std::string& s) { return sha1Hex(QByteArray::fromStdString(s)); };
    VORLYN_LOG(Logging::Info, "SystemInfoWin") << "Device ID - license> " << hashOf(license);
    VORLYN_LOG(Logging::Info, "SystemInfoWin") << "Device ID - machineGUID> " << hashOf(guid);
    VORLYN_LOG(Logging::Info, "SystemInfoWin") << "Device ID - machineSID> " << hashOf(sid);
    VORLYN_LOG(Logging::Info, "SystemInfoWin") << "Device ID Volume Id> " << sha1Hex(volume);
    VORLYN_LOG(Logging::Info, "SystemInfoWin") << "Device ID hostname> " << hashOf(host);
    VORLYN_LOG(Logging::Info, "SystemInfoWin") << "Device ID BIOSSN> " << hashOf(bios);

    // The digest covers license, GUID, SID, host name, BIOS serial, volume number as decimal
    // digits, and salt, in that order. Reordering, adding or dropping a part gives every machine a
    // new id. The log lines above follow another order and have no influence on it.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const std::string* part : {&license, &guid, &sid, &host, &bios})
        hash.addData(part->data(), int(part->size()));
    hash.addData(volume);
    hash.addData(deviceIdSalt());
    // The prefix is added after hashing, so the id is 46 characters long: 6 of prefix and 40 hex
    // digits.
    return "KELQ01" + hash.result().toHex().toStdString();
}

}  // namespace

std::string generateDeviceId() {
    // The lock guards the cache alone and is never held across a read of the machine or a log
    // line: the log file's header asks for the id, and a line that rolls the file would otherwise
    // wait on this lock for ever. So first calls on several threads (or a header's call inside a
    // computation) may each read the machine; the first to finish fixes the id, and all answer it.
    std::string id;
    {
        std::lock_guard<std::mutex> lock(g_deviceIdMutex);
        id = g_deviceId;
    }
    if (id.empty()) {
        std::string computed;
        try {
            computed = computeDeviceId();
        } catch (...) {
            // Nothing is cached, so the next call computes again.
        }
        std::lock_guard<std::mutex> lock(g_deviceIdMutex);
        // Another thread, or a nested call from the log header, may have stored an id since the
        // first look. Its value stays and this thread's result is dropped. After an exception
        // `computed` is empty, so the cache stays empty and the answer is empty too, unless
        // another call has stored an id.
        if (g_deviceId.empty())
            g_deviceId = computed;
        id = g_deviceId;
    }
    VORLYN_LOG(Logging::Info, "SystemInfoWin") << "DeviceID Generated: " << id;
    return id;
}

}  // namespace SystemInfo
}  // namespace Tarsek

// Kept to this file where it compiles in a group with others (cmake/Unity.cmake).
#undef SYSINFO_EVENT
