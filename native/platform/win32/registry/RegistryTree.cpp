/*
 * Keeps a hive as one flat sorted map from folded path to key, so the hierarchy exists only in the
 * backslashes of the paths. Creating a key fills in its missing parents, and erasing refuses a key
 * with children, so no key is left without its parent. The sub-key queries rely on the sort order,
 * which puts all descendants of a key side by side.
 */
#include "win32/registry/RegistryTree.h"

#include "win32/base/WideText.h"

namespace Win32 {

RegistryTree::RegistryTree() { m_keys.emplace(std::wstring(), RegistryKey{}); }

const RegistryKey* RegistryTree::find(std::wstring_view path) const {
    const auto it = m_keys.find(foldCase(path));
    return it == m_keys.end() ? nullptr : &it->second;
}

RegistryKey* RegistryTree::find(std::wstring_view path) {
    const auto it = m_keys.find(foldCase(path));
    return it == m_keys.end() ? nullptr : &it->second;
}

RegistryKey& RegistryTree::create(std::wstring_view path, bool* created) {
    if (created) *created = false;
    RegistryKey* key = &m_keys.begin()->second;  // the root sorts first
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring_view::npos) end = path.size();
        const std::wstring_view prefix = path.substr(0, end);
        // For "A\B\C" this tries "A", "A\B" and "A\B\C" in turn. A key already there keeps its
        // spelling and values.
        auto [it, inserted] = m_keys.try_emplace(foldCase(prefix), RegistryKey{std::wstring(prefix), {}});
        key = &it->second;
        if (created && end == path.size()) *created = inserted;
        start = end + 1;
    }
    return *key;
}

bool RegistryTree::hasSubKeys(std::wstring_view path) const {
    if (path.empty()) return m_keys.size() > 1;
    // The added backslash keeps siblings out: "ab" does not match the prefix "a\".
    const std::wstring prefix = foldCase(path) + L'\\';
    const auto it = m_keys.lower_bound(prefix);
    return it != m_keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::wstring> RegistryTree::subKeyNames(std::wstring_view path) const {
    const std::wstring prefix = path.empty() ? std::wstring() : foldCase(path) + L'\\';
    std::vector<std::wstring> names;
    for (auto it = m_keys.lower_bound(prefix); it != m_keys.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        // For the root the prefix is empty and the scan starts at the root itself, which the size
        // test skips; the second test drops deeper descendants.
        if (it->first.size() == prefix.size() || it->first.find(L'\\', prefix.size()) != std::wstring::npos) continue;
        // Cuts the spelt path at the folded prefix's length, so folding must not change the
        // length.
        names.push_back(it->second.path.substr(prefix.size()));
    }
    return names;
}

bool RegistryTree::erase(std::wstring_view path) {
    if (path.empty() || hasSubKeys(path)) return false;
    return m_keys.erase(foldCase(path)) == 1;
}

std::optional<std::wstring> joinKeyPath(std::wstring_view base, std::wstring_view subKey) {
    // Only one backslash goes: "A\" becomes "A", while "A\\" still ends in one and is refused
    // below.
    if (!subKey.empty() && subKey.back() == L'\\') subKey.remove_suffix(1);
    if (subKey.empty()) return std::wstring(base);
    if (subKey.front() == L'\\' || subKey.back() == L'\\' || subKey.find(L"\\\\") != std::wstring_view::npos) {
        return std::nullopt;
    }
    std::wstring path(base);
    if (!path.empty()) path += L'\\';
    path += subKey;
    return path;
}

}  // namespace Win32
