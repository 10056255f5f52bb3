/*
 * Builds the dotted text that names a stored value, or wraps a text that was already built.
 */
#include "storage/StorageItem.h"

#include <stdexcept>

namespace Vorlyn {

StorageKey::StorageKey(const std::string& prefix, const std::string& component, const std::string& type,
                       const std::string& id) {
    if (prefix.empty() || component.empty() || type.empty() || id.empty()) {
        throw std::runtime_error("All fields for a StorageKey must be specified parameters: \"" + prefix + "\", \"" +
                                 component + "\", \"" + type + "\", \"" + id + "\"");
    }
    // The prefix "*" with "a", "b" and "c" gives "*.a.b.c", so keys that share a prefix sort
    // together.
    m_text = prefix + "." + component + "." + type + "." + id;
}

StorageKey StorageKey::fromText(const std::string& text) { return StorageKey(text); }

}  // namespace Vorlyn
