/*
 * Puts flock on a QFile's descriptor and remembers the mode held in m_lockMode. Both lock() and
 * unlock() need the file open, so close() and the destructor unlock while the descriptor still
 * exists. m_lockMode changes only after flock succeeds.
 */
#include "Util/src/QtLockedFile.h"

#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "Util/src/LogStream.h"

namespace QtLP_Private {

QtLockedFile::QtLockedFile() = default;

QtLockedFile::QtLockedFile(const QString& name) : QFile(name) {}

// By the time ~QFile closes the file, the close() override here can no longer be reached, so the
// unlock happens in this destructor.
QtLockedFile::~QtLockedFile() {
    if (isOpen())
        unlock();
}

bool QtLockedFile::open(OpenMode mode) {
    if (mode & QIODevice::Truncate) {
        VORLYN_LOG(Vorlyn::Logging::Warning, "QtLockedFile") << "QtLockedFile::open(): Truncate mode not allowed.";
        return false;
    }
    return QFile::open(mode);
}

void QtLockedFile::close() {
    if (isOpen())
        unlock();
    QFile::close();
}

bool QtLockedFile::lock(LockMode mode, bool block) {
    if (!isOpen()) {
        VORLYN_LOG(Vorlyn::Logging::Warning, "QtLockedFile") << "QtLockedFile::lock(): file is not opened";
        return false;
    }
    if (mode == NoLock)
        return unlock();
    // Locks are not counted: after two lock(WriteLock) calls, one unlock() releases the file.
    if (mode == m_lockMode)
        return true;
    // Converting between shared and exclusive is not atomic with flock either; releasing first
    // makes the window explicit.
    if (m_lockMode != NoLock)
        unlock();

    // WriteLock with `block` false gives LOCK_EX | LOCK_NB, which fails with EWOULDBLOCK instead
    // of waiting.
    const int operation = (mode == ReadLock ? LOCK_SH : LOCK_EX) | (block ? 0 : LOCK_NB);
    int result;
    // A signal can interrupt a waiting flock; EINTR therefore means try again, not failure.
    do {
        result = ::flock(handle(), operation);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK) {
            VORLYN_LOG(Vorlyn::Logging::Warning, "QtLockedFile")
                << "QtLockedFile::lock(): flock failed: " << std::strerror(error);
        }
        // A failed change of mode does not bring back the lock released above.
        return false;
    }
    m_lockMode = mode;
    return true;
}

bool QtLockedFile::unlock() {
    if (!isOpen()) {
        VORLYN_LOG(Vorlyn::Logging::Warning, "QtLockedFile") << "QtLockedFile::unlock(): file is not opened";
        return false;
    }
    if (m_lockMode == NoLock)
        return true;
    if (::flock(handle(), LOCK_UN) != 0) {
        const int error = errno;
        VORLYN_LOG(Vorlyn::Logging::Warning, "QtLockedFile")
            << "QtLockedFile::unlock(): flock failed: " << std::strerror(error);
        return false;
    }
    m_lockMode = NoLock;
    return true;
}

}  // namespace QtLP_Private
