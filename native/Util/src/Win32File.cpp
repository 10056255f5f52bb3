/*
 * Opens a file from a set of flags and reads or writes it at explicit offsets through a POSIX
 * descriptor. The constructor maps the flags to open() arguments, takes the lock an exclusive open
 * asks for and only then truncates, throwing with no descriptor left open if a step fails. The
 * destructor closes the descriptor unless release has handed it over.
 */
#include "Util/src/Win32File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "Util/src/StringImpl.h"

namespace {

std::string systemMessage(int error) {
    return error == 0 ? std::string("No error message has been recorded") : std::string(std::strerror(error));
}

int dispositionOf(uint32_t flags) {
    // The order of these tests decides which flag wins: OPEN with CREATE_ALWAYS gives O_CREAT |
    // O_TRUNC.
    if (flags & Win32File::OPEN_TRUNCATED)
        return O_TRUNC;
    if (flags & Win32File::CREATE_ALWAYS)
        return O_CREAT | O_TRUNC;
    if (flags & Win32File::OPEN_ALWAYS)
        return O_CREAT;
    if (flags & Win32File::CREATE)
        return O_CREAT | O_EXCL;
    if (flags & Win32File::OPEN)
        return 0;
    throw std::invalid_argument(
        "A creation or opening flag is required (OPEN|CREATE|OPEN_ALWAYS|CREATE_ALWAYS|OPEN_TRUNCATED)");
}

int accessOf(uint32_t flags) {
    const bool read = flags & Win32File::READ;
    // APPEND alone implies write access, so READ | APPEND opens as O_RDWR | O_APPEND.
    const bool write = flags & (Win32File::WRITE | Win32File::APPEND);
    int access = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if (flags & Win32File::APPEND)
        access |= O_APPEND;
    return access;
}

}  // namespace

Win32File::Win32File(const std::wstring& path, uint32_t flags)
    : m_path(path), m_deleteOnClose(flags & DELETE_ON_CLOSE) {
    int disposition = dispositionOf(flags);
    const bool exclusive = flags & (EXCLUSIVE_READ | EXCLUSIVE_WRITE);
    // A file held by another opener must not be truncated before the lock tells us it is held.
    const bool truncateAfterLock = exclusive && (disposition & O_TRUNC);
    if (truncateAfterLock)
        disposition &= ~O_TRUNC;
    const std::string name = Foundation::utf8FromWide(path);
    do {
        m_fd = ::open(name.c_str(), accessOf(flags) | disposition | O_CLOEXEC, 0644);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
        throw std::runtime_error(systemMessage(errno));
    if (exclusive && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        // close may change errno, so it is saved first. The destructor does not run for a
        // constructor that throws, hence the close here.
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        throw std::runtime_error(systemMessage(error));
    }
    if (truncateAfterLock && ::ftruncate(m_fd, 0) != 0) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        throw std::runtime_error(systemMessage(error));
    }
}

Win32File::~Win32File() {
    if (m_fd >= 0) {
        // The name goes before the descriptor closes, so an exclusive lock is still held while it
        // is removed. After release neither happens.
        if (m_deleteOnClose)
            ::unlink(Foundation::utf8FromWide(m_path).c_str());
        ::close(m_fd);
    }
}

int Win32File::readAt(int64_t offset, char* buffer, int count) {
    if (m_fd < 0 || count < 0)
        return -1;
    ssize_t n;
    do {
        // May return fewer bytes than asked; a call interrupted by a signal before it read
        // anything is repeated.
        n = ::pread(m_fd, buffer, static_cast<size_t>(count), static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

int Win32File::writeAt(int64_t offset, const char* buffer, int count) {
    if (m_fd < 0 || count < 0)
        return -1;
    ssize_t n;
    do {
        // A short write is returned as it is, so the caller must compare the result with count.
        n = ::pwrite(m_fd, buffer, static_cast<size_t>(count), static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

int Win32File::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}
