#include "win32/registry/HiveFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include <QFile>

#include "win32/base/ErrnoStatus.h"
#include "win32/base/PosixFile.h"
#include "win32/registry/RegistryFile.h"

namespace Win32::HiveFile {

namespace {

// Larger than any store this program writes; a bigger file is damage, not data.
constexpr off_t maximumFileSize = 64 * 1024 * 1024;

}  // namespace

LSTATUS read(const std::string& file, Contents* contents) {
    *contents = Contents{};
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return ERROR_SUCCESS;
        return statusFromErrno(errno, ERROR_READ_FAULT);
    }
    // Identify what is actually read, in case the file is replaced between a stat and the open.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return statusFromErrno(error, ERROR_READ_FAULT);
    }
    std::string text;
    bool tooLarge = st.st_size > maximumFileSize;
    while (!tooLarge) {
        char chunk[65536];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return statusFromErrno(error, ERROR_READ_FAULT);
        }
        text.append(chunk, static_cast<size_t>(n));
        tooLarge = text.size() > static_cast<size_t>(maximumFileSize);
    }
    ::close(fd);
    contents->exists = true;
    contents->identity = st;
    if (!tooLarge) contents->tree = RegistryFile::parse(text);
    return ERROR_SUCCESS;
}

WritersLock::WritersLock(const std::string& file) {
    const std::string folder = folderOf(file);
    m_folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0) {
        m_status = statusFromErrno(errno, ERROR_WRITE_FAULT);
        return;
    }
    // Other processes of this user write the same file: read, change and write under one lock.
    while (::flock(m_folderFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            m_status = statusFromErrno(errno, ERROR_WRITE_FAULT);
            return;
        }
    }
    // The toolkit's settings writer replaces the same file under its own lock file; hold that too.
    m_settingsLock = std::make_unique<QLockFile>(QFile::decodeName(QByteArray::fromStdString(lockFile(file))));
    if (!m_settingsLock->lock())
        m_status = m_settingsLock->error() == QLockFile::PermissionError ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT;
}

WritersLock::~WritersLock() {
    m_settingsLock.reset();
    if (m_folderFd >= 0) ::close(m_folderFd);
}

bool makeFolders(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT) return false;
    const std::string parent = folderOf(folder);
    if (parent != folder && !makeFolders(parent)) return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string lockFile(const std::string& file) { return file + ".lock"; }

}  // namespace Win32::HiveFile
