/*
 * Answers lookups in a fixed set of keys, working out each value from a machine fact when it is
 * asked for. Both entry points fold the path first and compare it with lower-case constants, so
 * the caller's spelling of the case does not matter. A query writes to its output only on success,
 * and this code keeps nothing between calls.
 */
#include "win32/MachineRegistry.h"

#include <cstring>

#include "win32/FactSources.h"
#include "win32/Registry.h"
#include "win32/WideText.h"

namespace Win32::MachineRegistry {

namespace {

constexpr std::wstring_view cryptographyKey = L"software\\microsoft\\cryptography";
constexpr std::wstring_view processorKey = L"hardware\\description\\system\\centralprocessor\\0";

// Entries must be lower case, because keyExists compares them with a folded path. The empty entry
// makes the root itself exist.
constexpr std::wstring_view knownKeys[] = {
    L"",
    L"hardware",
    L"hardware\\description",
    L"hardware\\description\\system",
    L"hardware\\description\\system\\centralprocessor",
    processorKey,
    L"software",
    L"software\\microsoft",
    cryptographyKey,
    L"software\\microsoft\\windows nt",
    L"software\\microsoft\\windows nt\\currentversion",
};

// The terminator is part of the data: a GUID of 36 characters is stored as 37.
std::vector<BYTE> stringData(const std::wstring& text) {
    std::vector<BYTE> data((text.size() + 1) * sizeof(WCHAR));
    std::memcpy(data.data(), text.c_str(), data.size());
    return data;
}

std::optional<std::wstring> machineGuid() {
    const auto id = machineIdBytes();
    if (!id) return std::nullopt;
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring guid;
    for (size_t i = 0; i < id->size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 split 16 bytes into groups of 8, 4, 4, 4 and 12
        // digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) guid += L'-';
        guid += digits[(*id)[i] >> 4];
        guid += digits[(*id)[i] & 0xF];
    }
    return guid;
}

}  // namespace

bool keyExists(std::wstring_view path) {
    const std::wstring folded = foldCase(path);
    for (std::wstring_view key : knownKeys) {
        if (key == folded) return true;
    }
    return false;
}

LSTATUS queryValue(std::wstring_view path, std::wstring_view name, RegistryValue* value) {
    const std::wstring key = foldCase(path);
    if (key == cryptographyKey && equalsIgnoringCase(name, L"MachineGuid")) {
        const auto guid = machineGuid();
        if (!guid) return ERROR_FILE_NOT_FOUND;
        *value = RegistryValue{L"MachineGuid", REG_SZ, stringData(*guid)};
        return ERROR_SUCCESS;
    }
    if (key == processorKey && equalsIgnoringCase(name, L"~MHz")) {
        const auto mhz = ask(factSources().cpuMHz);
        if (!mhz) return ERROR_FILE_NOT_FOUND;
        const DWORD speed = *mhz;
        std::vector<BYTE> data(sizeof speed);
        std::memcpy(data.data(), &speed, sizeof speed);
        *value = RegistryValue{L"~MHz", REG_DWORD, std::move(data)};
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}

}  // namespace Win32::MachineRegistry
