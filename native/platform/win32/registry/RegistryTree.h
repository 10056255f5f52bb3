#pragma once
// The in-memory form of a registry hive: keys by path, each with typed values. Paths and names
// are kept as first spelt and looked up ignoring case. The root key (empty path) always exists.
// Thread: not synchronised; its owner locks.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/base/Types.h"

namespace Win32 {

struct RegistryValue {
    std::wstring name;
    DWORD type = 0;
    std::vector<BYTE> data;

    bool operator==(const RegistryValue& other) const {
        return name == other.name && type == other.type && data == other.data;
    }
};

struct RegistryKey {
    std::wstring path;
    std::map<std::wstring, RegistryValue> values;  // by folded name

    bool operator==(const RegistryKey& other) const { return path == other.path && values == other.values; }
};

class RegistryTree {
public:
    RegistryTree();

    const RegistryKey* find(std::wstring_view path) const;
    RegistryKey* find(std::wstring_view path);
    // Creates `path` and any missing parent; `created` tells whether `path` itself was new.
    RegistryKey& create(std::wstring_view path, bool* created = nullptr);
    bool hasSubKeys(std::wstring_view path) const;
    // The names of the direct sub-keys of `path`, as first spelt, in the order of their folded names.
    std::vector<std::wstring> subKeyNames(std::wstring_view path) const;
    // Removes a key that has no sub-keys; false when it is missing, has sub-keys or is the root.
    bool erase(std::wstring_view path);
    const std::map<std::wstring, RegistryKey>& keys() const { return m_keys; }

    bool operator==(const RegistryTree& other) const { return m_keys == other.m_keys; }

private:
    std::map<std::wstring, RegistryKey> m_keys;  // by folded path
};

// `subKey` below `base`, backslash-separated, with a trailing backslash dropped; nullopt for an
// empty component (a leading or doubled backslash). A null/empty sub-key gives `base`.
std::optional<std::wstring> joinKeyPath(std::wstring_view base, std::wstring_view subKey);

}  // namespace Win32
