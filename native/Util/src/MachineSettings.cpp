/*
 * Reads sub-key names and single values below HKEY_LOCAL_MACHINE through the Win32 registry calls.
 * Each function opens the key for itself and closes it again before returning. A failed open gives
 * an empty list or false, so callers cannot tell it from an absent entry.
 */
#include "Util/src/MachineSettings.h"

#include <QVariant>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/registry/Registry.h"

namespace Vorlyn::MachineSettings {

namespace {

// Every name fits: the registry limits key names to 255 characters.
constexpr DWORD kMaxKeyName = 256;

}  // namespace

QStringList childKeys(const QString& keyPath) {
    QStringList names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.toStdWString().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[kMaxKeyName];
        // The call overwrites length with the name's size without its terminator, so each pass
        // must restore the full buffer size.
        DWORD length = kMaxKeyName;
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.append(QString::fromWCharArray(name, int(length)));
    }
    RegCloseKey(key);
    return names;
}

bool boolValue(const QString& keyPath, const QString& valueName) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.toStdWString().c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    const std::wstring name = valueName.toStdWString();
    DWORD type = REG_NONE;
    DWORD size = 0;
    std::vector<BYTE> data;
    LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        // The first call asked only for the size; if the value has grown since, this one fails and
        // the result is false.
        data.resize(size);
        status = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return false;
    if (type == REG_DWORD && size == sizeof(DWORD)) {
        DWORD number = 0;
        std::memcpy(&number, data.data(), sizeof number);
        return number != 0;
    }
    if (type == REG_QWORD && size == sizeof(uint64_t)) {
        uint64_t number = 0;
        std::memcpy(&number, data.data(), sizeof number);
        return number != 0;
    }
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        const auto* units = reinterpret_cast<const wchar_t*>(data.data());
        size_t count = size / sizeof(wchar_t);
        // Stored text may or may not include its terminator: "0" held in 4 bytes gives count 2,
        // cut to 1, because "0" with a trailing null would read as true.
        while (count > 0 && units[count - 1] == L'\0')
            --count;
        return QVariant(QString::fromWCharArray(units, int(count))).toBool();
    }
    return false;
}

}  // namespace Vorlyn::MachineSettings
