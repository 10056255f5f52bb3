#pragma once
// The store file of HKEY_CURRENT_USER as both of its writers see it: the registry functions
// (UserRegistryStore.h) and the toolkit settings format (RegistrySettingsFormat.h). They read it,
// set a damaged one aside and take its lock file through these functions, so they agree on what
// the file holds and never replace it under each other. Internal to the layer.
// Thread: any; no state.

#include <sys/stat.h>

#include <optional>
#include <string>

#include "win32/RegistryTree.h"

namespace Win32::HiveFile {

struct Contents {
    bool exists = false;
    struct stat identity {};          // of the file that was read, when it exists
    std::optional<RegistryTree> tree;  // nullopt when the file is damaged
};

// Reads and parses `file`. A missing file is ERROR_SUCCESS with `exists` false; a file that cannot
// be read gives its status (ERROR_ACCESS_DENIED, ERROR_READ_FAULT, ...).
LSTATUS read(const std::string& file, Contents* contents);

// Moves a damaged `file` to "<file>.bad", replacing an earlier one, so it is kept for inspection
// and the next write starts afresh; false when it could not be moved.
bool setAside(const std::string& file);

// The lock file that every writer holds from reading the store to replacing it. It is the name the
// toolkit's settings writer locks ("<file>.lock"), since that writer knows no other lock.
std::string lockFile(const std::string& file);

// The folder holding `file`.
std::string folderOf(const std::string& file);
// Creates `folder` and its missing parents, owner-only (0700); false with errno set on failure.
bool makeFolders(const std::string& folder);

// An errno value as the registry status a caller sees; `otherwise` for the rest.
LSTATUS statusFromErrno(int error, LSTATUS otherwise);

}  // namespace Win32::HiveFile
