#pragma once
// The store file of HKEY_CURRENT_USER as both of its writers see it: the registry functions
// (UserRegistryStore.h) and the toolkit settings format (RegistrySettingsFormat.h). They read it,
// take their lock through these functions, so they agree on what the file holds and never replace
// it under each other; a damaged one is set aside (DamagedFile.h) under that lock. Internal to
// the layer.
// Thread: any; no state but what a WritersLock holds while it lives (one thread uses each).

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

#include <QLockFile>

#include "win32/registry/RegistryTree.h"

namespace Win32::HiveFile {

struct Contents {
    bool exists = false;
    struct stat identity {};          // of the file that was read, when it exists
    std::optional<RegistryTree> tree;  // nullopt when the file is damaged
};

// Reads and parses `file`. A missing file is ERROR_SUCCESS with `exists` false; a file that cannot
// be read gives its status (ERROR_ACCESS_DENIED, ERROR_READ_FAULT, ...).
LSTATUS read(const std::string& file, Contents* contents);

// The lock file that every writer holds from reading the store to replacing it. It is the name the
// toolkit's settings writer locks ("<file>.lock"), since that writer knows no other lock.
std::string lockFile(const std::string& file);

// The writers' lock of `file`, held for the object's life: an advisory lock on the file's folder
// (which must exist) and the lock file above. Blocks until both are taken. Not recursive: a
// thread must not take it twice, nor while a settings object of its own writes the store.
class WritersLock {
public:
    explicit WritersLock(const std::string& file);
    ~WritersLock();
    WritersLock(const WritersLock&) = delete;
    WritersLock& operator=(const WritersLock&) = delete;

    // ERROR_SUCCESS when held, else why not.
    LSTATUS status() const { return m_status; }
    // The open folder, for flushing a rename in it; -1 when not held.
    int folder() const { return m_folderFd; }

private:
    int m_folderFd = -1;
    std::unique_ptr<QLockFile> m_settingsLock;
    LSTATUS m_status = ERROR_SUCCESS;
};

// Creates `folder` and its missing parents, owner-only (0700); false with errno set on failure.
bool makeFolders(const std::string& folder);

}  // namespace Win32::HiveFile
