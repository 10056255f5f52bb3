#pragma once
// A file that carries a lock shared between processes: the lock file of the local peer. The lock is
// an flock on this object's own open file, so two objects in one process exclude each other just as
// two processes do, and the kernel drops the lock when its holder dies.
// Thread: the thread that owns the object. Failures return false with a logged warning; a lock that
// is merely busy returns false silently.

#include <QFile>
#include <QString>

namespace QtLP_Private {

class QtLockedFile : public QFile {
public:
    enum LockMode { NoLock = 0, ReadLock = 1, WriteLock = 2 };

    QtLockedFile();
    explicit QtLockedFile(const QString& name);
    ~QtLockedFile() override;

    // Refuses Truncate: truncating a file another process holds would pull it from under that
    // process.
    bool open(OpenMode mode) override;
    void close() override;

    // Takes `mode` (NoLock unlocks). With `block` false a busy lock returns false at once.
    bool lock(LockMode mode, bool block = true);
    bool unlock();
    bool isLocked() const { return m_lockMode != NoLock; }
    LockMode lockMode() const { return m_lockMode; }

private:
    LockMode m_lockMode = NoLock;
};

}  // namespace QtLP_Private
