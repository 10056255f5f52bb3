#include "win32/registry/UserRegistryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "win32/base/DamagedFile.h"
#include "win32/base/ErrnoStatus.h"
#include "win32/base/PosixFile.h"
#include "win32/base/WideText.h"
#include "win32/registry/HiveFile.h"
#include "win32/registry/Registry.h"
#include "win32/registry/RegistryFile.h"
#include "win32/system/RuntimeFolder.h"

namespace Win32 {

namespace {

std::string defaultFile() {
    std::string base;
    // Relative values of XDG_CONFIG_HOME are to be ignored.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        base = config;
    } else {
        const std::string home = homeFolder();
        if (home.empty()) return {};
        base = home + "/.config";
    }
    return base + "/Tarsek/registry";
}

bool writeAll(int fd, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

int64_t milliseconds(const timespec& t) { return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000; }

// The toolkit's settings reader notices a changed file by its size and its modification time in
// whole milliseconds; a rewrite of the same size within the same millisecond would go unseen, so
// the new file is stamped at least a millisecond after the one it replaces.
// `previous` is null when there was no earlier file.
bool stampAfter(int fd, const timespec* previous) {
    struct stat st {};
    if (!previous || ::fstat(fd, &st) != 0 || milliseconds(st.st_mtim) > milliseconds(*previous)) return true;
    const int64_t later = milliseconds(*previous) + 1;
    const timespec times[2] = {{0, UTIME_OMIT}, {later / 1000, (later % 1000) * 1000000}};
    return ::futimens(fd, times) == 0;
}

// Writes `text` to a temporary file beside `file`, flushes it to disk and renames it over
// `file`, so a reader or a crash sees the old file or the new one, never a mixture.
LSTATUS replaceFile(const std::string& file, int folderFd, const std::string& text, const timespec* previous) {
    std::string temporary = file + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return statusFromErrno(errno, ERROR_WRITE_FAULT);
    FileDescriptor out(fd);
    if (::fchmod(fd, 0600) != 0 || !writeAll(fd, text) || !stampAfter(fd, previous) || ::fsync(fd) != 0 || !out.close() ||
        ::rename(temporary.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return statusFromErrno(error, ERROR_WRITE_FAULT);
    }
    // The rename itself is durable only once the folder is flushed.
    ::fsync(folderFd);
    return ERROR_SUCCESS;
}

}  // namespace

UserRegistryStore::FileIdentity UserRegistryStore::FileIdentity::of(const struct stat& st) {
    return FileIdentity{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool UserRegistryStore::FileIdentity::operator==(const FileIdentity& other) const {
    if (exists != other.exists) return false;
    if (!exists) return true;
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

UserRegistryStore& UserRegistryStore::instance() {
    static UserRegistryStore store;
    return store;
}

void UserRegistryStore::setFile(std::string path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_configuredFile = std::move(path);
    m_resolvedFile.clear();
    m_loaded = false;
    m_corrupt = false;
    m_seen = FileIdentity{};
    m_tree = RegistryTree();
}

std::string UserRegistryStore::file() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return resolvedFile();
}

const std::string& UserRegistryStore::resolvedFile() {
    if (m_resolvedFile.empty()) m_resolvedFile = m_configuredFile.empty() ? defaultFile() : m_configuredFile;
    return m_resolvedFile;
}

LSTATUS UserRegistryStore::refresh(bool writersLockHeld) {
    const std::string& file = resolvedFile();
    if (file.empty()) return ERROR_PATH_NOT_FOUND;

    FileIdentity now;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
        now = FileIdentity::of(st);
    } else if (errno != ENOENT && errno != ENOTDIR) {
        return statusFromErrno(errno, ERROR_READ_FAULT);
    }
    if (m_loaded && now == m_seen) return m_corrupt ? ERROR_REGISTRY_CORRUPT : ERROR_SUCCESS;

    HiveFile::Contents contents;
    if (const LSTATUS status = HiveFile::read(file, &contents); status != ERROR_SUCCESS) return status;
    const FileIdentity reading = contents.exists ? FileIdentity::of(contents.identity) : FileIdentity{};
    m_loaded = true;
    if (!contents.exists || contents.tree) {
        m_tree = contents.tree ? std::move(*contents.tree) : RegistryTree();
        m_seen = reading;
        m_corrupt = false;
        return ERROR_SUCCESS;
    }
    if (!writersLockHeld) {
        // Only a holder of the writers' lock may move the file: a writer may have put a good file
        // in place since it was read. Read again under the lock and decide on what is there then.
        HiveFile::WritersLock lock(file);
        if (lock.status() != ERROR_SUCCESS) {
            m_seen = reading;
            m_corrupt = true;
            return ERROR_REGISTRY_CORRUPT;
        }
        m_loaded = false;
        return refresh(true);
    }
    // Keep the damaged file for inspection; the next write starts a fresh one beside it. What was
    // loaded before goes too: the store is empty in memory as it is on disk, so no older value is
    // served or written back.
    std::string keptAs;
    switch (DamagedFile::setAside(file, contents.identity, &keptAs)) {
    case DamagedFile::SetAside::Moved:
        m_seen = FileIdentity{};
        m_corrupt = false;
        m_tree = RegistryTree();
        DamagedFile::note({"registry", file, keptAs, "not a registry store"});
        return ERROR_REGISTRY_CORRUPT;
    case DamagedFile::SetAside::Replaced:
        // Cannot happen under the lock, unless someone ignores it; read what is there now.
        m_loaded = false;
        m_seen = FileIdentity{};
        return ERROR_REGISTRY_CORRUPT;
    case DamagedFile::SetAside::Failed:
        break;
    }
    m_seen = reading;
    m_corrupt = true;
    return ERROR_REGISTRY_CORRUPT;
}

LSTATUS UserRegistryStore::change(const std::function<LSTATUS(RegistryTree&)>& edit) {
    const std::string file = resolvedFile();
    if (file.empty()) return ERROR_PATH_NOT_FOUND;
    const std::string folder = folderOf(file);
    if (!HiveFile::makeFolders(folder)) return statusFromErrno(errno, ERROR_WRITE_FAULT);
    const HiveFile::WritersLock lock(file);
    if (lock.status() != ERROR_SUCCESS) return lock.status();
    if (const LSTATUS status = refresh(true); status != ERROR_SUCCESS) return status;

    RegistryTree next = m_tree;
    if (const LSTATUS status = edit(next); status != ERROR_SUCCESS) return status;
    if (next == m_tree) return ERROR_SUCCESS;
    const auto text = RegistryFile::serialise(next);
    if (!text) return ERROR_INVALID_PARAMETER;
    const timespec* previous = m_seen.exists ? &m_seen.modified : nullptr;
    if (const LSTATUS status = replaceFile(file, lock.folder(), *text, previous); status != ERROR_SUCCESS) return status;

    struct stat st {};
    m_seen = ::stat(file.c_str(), &st) == 0 ? FileIdentity::of(st) : FileIdentity{};
    m_tree = std::move(next);
    return ERROR_SUCCESS;
}

LSTATUS UserRegistryStore::locked(const std::function<LSTATUS()>& call) {
    LSTATUS status;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        status = call();
    }
    // Told only now: the notice is logged, and a log line may read the registry again.
    DamagedFile::deliver();
    return status;
}

LSTATUS UserRegistryStore::openKey(std::wstring_view path) {
    return locked([&] {
        if (const LSTATUS status = refresh(); status != ERROR_SUCCESS) return status;
        return m_tree.find(path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LSTATUS UserRegistryStore::subKeys(std::wstring_view path, std::vector<std::wstring>* names) {
    return locked([&] {
        if (const LSTATUS status = refresh(); status != ERROR_SUCCESS) return status;
        if (!m_tree.find(path)) return ERROR_FILE_NOT_FOUND;
        *names = m_tree.subKeyNames(path);
        return ERROR_SUCCESS;
    });
}

LSTATUS UserRegistryStore::createKey(std::wstring_view path, bool mayCreate, bool* created) {
    return locked([&] {
        if (const LSTATUS status = refresh(); status != ERROR_SUCCESS) return status;
        if (m_tree.find(path)) {
            *created = false;
            return ERROR_SUCCESS;
        }
        if (!mayCreate) return ERROR_ACCESS_DENIED;
        if (!toUtf8(path)) return ERROR_INVALID_PARAMETER;
        return change([&](RegistryTree& tree) {
            tree.create(path, created);
            return ERROR_SUCCESS;
        });
    });
}

LSTATUS UserRegistryStore::queryValue(std::wstring_view path, std::wstring_view name, RegistryValue* value) {
    return locked([&] {
        if (const LSTATUS status = refresh(); status != ERROR_SUCCESS) return status;
        const RegistryKey* key = m_tree.find(path);
        if (!key) return ERROR_KEY_DELETED;
        const auto it = key->values.find(foldCase(name));
        if (it == key->values.end()) return ERROR_FILE_NOT_FOUND;
        *value = it->second;
        return ERROR_SUCCESS;
    });
}

LSTATUS UserRegistryStore::setValue(std::wstring_view path, RegistryValue value) {
    if (!toUtf8(value.name)) return ERROR_INVALID_PARAMETER;
    return locked([&] {
        return change([&](RegistryTree& tree) {
            RegistryKey* key = tree.find(path);
            if (!key) return ERROR_KEY_DELETED;
            // A value keeps the spelling of its name from when it was first stored, as keys do.
            const std::wstring folded = foldCase(value.name);
            if (const auto it = key->values.find(folded); it != key->values.end()) value.name = it->second.name;
            key->values[folded] = std::move(value);
            return ERROR_SUCCESS;
        });
    });
}

LSTATUS UserRegistryStore::deleteValue(std::wstring_view path, std::wstring_view name) {
    return locked([&] {
        return change([&](RegistryTree& tree) {
            RegistryKey* key = tree.find(path);
            if (!key) return ERROR_KEY_DELETED;
            return key->values.erase(foldCase(name)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        });
    });
}

LSTATUS UserRegistryStore::deleteKey(std::wstring_view path) {
    return locked([&] {
        return change([&](RegistryTree& tree) {
            if (!tree.find(path)) return ERROR_FILE_NOT_FOUND;
            return tree.erase(path) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
        });
    });
}

}  // namespace Win32
