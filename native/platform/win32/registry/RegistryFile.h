#pragma once
// The text form of a registry hive on disk:
//
//   TarsekRegistry 1
//   key <path>
//   value <type> <data as hexadecimal> <name>
//   ...
//   end <number of key and value lines>
//
// Each value belongs to the key line before it. Paths and names are UTF-8 with '%', control
// characters and DEL written as %XX; a name runs to the end of its line. The closing line and its
// count make a truncated file detectable.
// Thread: any; no state.

#include <optional>
#include <string>
#include <string_view>

#include "win32/registry/RegistryTree.h"

namespace Win32::RegistryFile {

// Nullopt when a path or name is not valid Unicode.
std::optional<std::string> serialise(const RegistryTree& tree);
// Nullopt for anything that is not a complete file of this form.
std::optional<RegistryTree> parse(std::string_view text);

}  // namespace Win32::RegistryFile
