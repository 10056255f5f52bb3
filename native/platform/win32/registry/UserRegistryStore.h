#pragma once
// The persistent hive behind HKEY_CURRENT_USER: one file, by default
// "$XDG_CONFIG_HOME/Tarsek/registry" (or "~/.config/Tarsek/registry"), in the form of
// RegistryFile.h. It is loaded on first use and reloaded whenever another process replaced it;
// every change rewrites it whole and atomically (temporary file, fsync, rename) under an advisory
// lock on its folder and the lock file the toolkit settings format also writes under
// (HiveFile.h), with owner-only permissions (file 0600, created folders 0700). Each new file is
// stamped at least a millisecond after the one it replaces, so a millisecond-grained reader sees it.
// A damaged file is moved aside, under the writers' lock, to "<name>.bad" in place of the copy kept
// before (the newest damaged copy is kept; DamagedFile.h tells the layer's user where it lies) and
// the call that found it answers ERROR_REGISTRY_CORRUPT; later calls work on an empty store, as the
// file now is, never on what was loaded before. When the file system refuses to move it aside,
// every call answers ERROR_REGISTRY_CORRUPT and the file is never overwritten.
// Thread: any; one mutex serialises all calls. Failure: a registry status code (Registry.h).

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include "win32/registry/RegistryTree.h"

namespace Win32 {

class UserRegistryStore {
public:
    static UserRegistryStore& instance();

    // Uses `path` as the store file from now on ("" for the default location); what was loaded
    // is dropped, so the next call reads the file afresh.
    void setFile(std::string path);
    // The store file in force; empty when there is no home folder to put it in.
    std::string file();

    // ERROR_SUCCESS when the key exists, else ERROR_FILE_NOT_FOUND.
    LSTATUS openKey(std::wstring_view path);
    // Opens the key, creating it (and missing parents) when `mayCreate`; without it a missing key
    // gives ERROR_ACCESS_DENIED.
    LSTATUS createKey(std::wstring_view path, bool mayCreate, bool* created);
    // The names of the key's direct sub-keys; ERROR_FILE_NOT_FOUND when it is missing.
    LSTATUS subKeys(std::wstring_view path, std::vector<std::wstring>* names);
    // The value calls address keys that a handle opened: a missing key gives ERROR_KEY_DELETED.
    LSTATUS queryValue(std::wstring_view path, std::wstring_view name, RegistryValue* value);
    LSTATUS setValue(std::wstring_view path, RegistryValue value);
    LSTATUS deleteValue(std::wstring_view path, std::wstring_view name);
    // ERROR_FILE_NOT_FOUND when missing, ERROR_ACCESS_DENIED when it has sub-keys.
    LSTATUS deleteKey(std::wstring_view path);

private:
    struct FileIdentity {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        static FileIdentity of(const struct stat& st);
        bool operator==(const FileIdentity& other) const;
    };

    UserRegistryStore() = default;
    // Runs `call` under m_mutex, then delivers the notices of files it set aside.
    LSTATUS locked(const std::function<LSTATUS()>& call);
    // REQUIRES: m_mutex held. Brings m_tree up to date with the file. A damaged file is moved aside
    // only under the writers' lock, which is taken here when the caller does not hold it.
    LSTATUS refresh(bool writersLockHeld = false);
    // REQUIRES: m_mutex held. Applies `edit` to a copy of the up-to-date tree and, when it succeeds
    // and changed something, stores the copy; m_tree changes only once the file is written.
    LSTATUS change(const std::function<LSTATUS(RegistryTree&)>& edit);
    // REQUIRES: m_mutex held.
    const std::string& resolvedFile();

    std::mutex m_mutex;
    std::string m_configuredFile;
    std::string m_resolvedFile;
    bool m_loaded = false;
    bool m_corrupt = false;
    FileIdentity m_seen;
    RegistryTree m_tree;
};

}  // namespace Win32
