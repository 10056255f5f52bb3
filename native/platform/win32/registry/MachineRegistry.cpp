/*
 * Answers lookups in the machine hive from two sources: a fixed tree of fact keys, whose values
 * are worked out at the moment they are queried, and the trees owned by live ScopedMachineKeys
 * objects. The lookup functions consult the facts first and then walk the added trees under one
 * mutex. A ScopedMachineKeys registers a pointer to its own tree when constructed and withdraws it
 * when destroyed; its setters take the same mutex, because a reader may be walking that tree.
 */
#include "win32/registry/MachineRegistry.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "win32/base/WideText.h"
#include "win32/registry/Registry.h"
#include "win32/system/FactSources.h"

namespace Win32::MachineRegistry {

namespace {

// In lower case because queryValue compares these with a path that went through foldCase; a
// capital here would never match.
constexpr std::wstring_view cryptographyKey = L"software\\microsoft\\cryptography";
constexpr std::wstring_view processorKey = L"hardware\\description\\system\\centralprocessor\\0";

// The deepest fact keys; the keys above them exist too.
constexpr std::wstring_view factKeyPaths[] = {
    L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
    L"SOFTWARE\\Microsoft\\Cryptography",
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
};

// Built on first use and constant afterwards, which is why callers read it without taking the
// mutex.
const RegistryTree& factKeys() {
    static const RegistryTree tree = [] {
        RegistryTree keys;
        for (std::wstring_view path : factKeyPaths) keys.create(path);
        return keys;
    }();
    return tree;
}

// The trees of the live ScopedMachineKeys, the latest last.
struct AddedKeys {
    std::mutex mutex;
    std::vector<const RegistryTree*> trees;
};

AddedKeys& addedKeys() {
    static AddedKeys added;
    return added;
}

// The terminator is part of the data: a 36-character GUID gives 37 units, 148 bytes with 4-byte
// WCHARs.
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
        // The dashes go before bytes 4, 6, 8 and 10, so a 16-byte id gives groups of 8-4-4-4-12
        // digits. Bytes are written in stored order, high half first: 0x3F becomes "3f".
        if (i == 4 || i == 6 || i == 8 || i == 10) guid += L'-';
        guid += digits[(*id)[i] >> 4];
        guid += digits[(*id)[i] & 0xF];
    }
    return guid;
}

}  // namespace

bool keyExists(std::wstring_view path) {
    if (factKeys().find(path)) return true;
    AddedKeys& added = addedKeys();
    std::lock_guard<std::mutex> lock(added.mutex);
    return std::any_of(added.trees.begin(), added.trees.end(), [&](const RegistryTree* tree) { return tree->find(path); });
}

std::vector<std::wstring> subKeys(std::wstring_view path) {
    std::vector<std::wstring> names = factKeys().subKeyNames(path);
    {
        AddedKeys& added = addedKeys();
        std::lock_guard<std::mutex> lock(added.mutex);
        for (const RegistryTree* tree : added.trees) {
            for (std::wstring& name : tree->subKeyNames(path)) {
                // A sub-key present in several trees is listed once, in the spelling met first:
                // "SOFTWARE" from the facts wins over an added "Software".
                const bool known = std::any_of(names.begin(), names.end(),
                                               [&](const std::wstring& other) { return equalsIgnoringCase(other, name); });
                if (!known) names.push_back(std::move(name));
            }
        }
    }
    // RegEnumKeyExW fetches this list anew for each index, so the order must not depend on which
    // tree supplied a name.
    std::sort(names.begin(), names.end(),
              [](const std::wstring& a, const std::wstring& b) { return foldCase(a) < foldCase(b); });
    return names;
}

LSTATUS queryValue(std::wstring_view path, std::wstring_view name, RegistryValue* value) {
    const std::wstring key = foldCase(path);
    if (key == cryptographyKey && equalsIgnoringCase(name, L"MachineGuid")) {
        const auto guid = machineGuid();
        // An unreadable fact ends the query here, so an added value of the same name does not
        // stand in for it.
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
    AddedKeys& added = addedKeys();
    std::lock_guard<std::mutex> lock(added.mutex);
    // Latest object first. A tree that has the key but not the value does not end the search; an
    // older one may still hold it.
    for (auto tree = added.trees.rbegin(); tree != added.trees.rend(); ++tree) {
        const RegistryKey* found = (*tree)->find(path);
        if (!found) continue;
        const auto it = found->values.find(foldCase(name));
        if (it == found->values.end()) continue;
        *value = it->second;
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}

}  // namespace Win32::MachineRegistry

namespace Win32 {

ScopedMachineKeys::ScopedMachineKeys() {
    MachineRegistry::AddedKeys& added = MachineRegistry::addedKeys();
    std::lock_guard<std::mutex> lock(added.mutex);
    added.trees.push_back(&m_keys);
}

ScopedMachineKeys::~ScopedMachineKeys() {
    MachineRegistry::AddedKeys& added = MachineRegistry::addedKeys();
    std::lock_guard<std::mutex> lock(added.mutex);
    // Found by address rather than popped from the end, since the objects may be destroyed in any
    // order.
    added.trees.erase(std::find(added.trees.begin(), added.trees.end(), &m_keys));
}

void ScopedMachineKeys::addKey(std::wstring_view path) {
    std::lock_guard<std::mutex> lock(MachineRegistry::addedKeys().mutex);
    m_keys.create(path);
}

void ScopedMachineKeys::setValue(std::wstring_view path, RegistryValue value) {
    std::lock_guard<std::mutex> lock(MachineRegistry::addedKeys().mutex);
    // The map is keyed by the folded name, while the value keeps the caller's spelling.
    m_keys.create(path).values[foldCase(value.name)] = std::move(value);
}

void ScopedMachineKeys::setDword(std::wstring_view path, std::wstring_view name, DWORD value) {
    std::vector<BYTE> data(sizeof value);
    std::memcpy(data.data(), &value, sizeof value);
    // No lock is held here: setValue takes the mutex, and std::mutex cannot be locked twice by one
    // thread.
    setValue(path, RegistryValue{std::wstring(name), REG_DWORD, std::move(data)});
}

}  // namespace Win32
