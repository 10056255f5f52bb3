#pragma once
// The key-value store's window on the system: the files, folders, lock file, background thread,
// clock and sleep that leveldb reaches through its Env, implemented for the program's local
// storage. Settled choices that shape a database made through it:
// - no info log: creating leveldb's logger always fails, so a database folder holds no "LOG";
// - one background thread, created by the first Schedule, runs all scheduled work in order;
// - sequential and writable files are buffered C streams; a table read at random is mapped into
//   memory (at most 1000 at once, like leveldb's own environment), beyond that read through
//   Win32File; the lock file uses Win32File, an exclusive flock held while it is open.
// Pass VorlynEnv::instance() in Options::env (leveldb's Env::Default is its own and is not
// replaced) and set Options::compression to kNoCompression: tables are stored uncompressed.
// Thread: any; file objects are used by one thread at a time, as leveldb guarantees. Every failure
// is a returned Status; nothing throws out of these classes. A write the disk has no room for is
// reported to DiskFull as well (Util/src/DiskFull.h), so that the person hears of it.

#include <leveldb/env.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "Util/src/BaseLock.h"

class Win32File;

namespace leveldb {

class VorlynEnv : public Env {
public:
    // The one environment of the process; it lives until the process ends.
    static VorlynEnv* instance();

    // A missing file answers NotFound (for sequential and random-access reading), which leveldb
    // needs to tell a lost MANIFEST (corruption) from an I/O error; other failures are
    // IOError(name, the system's message).
    Status NewSequentialFile(const std::string& name, SequentialFile** result) override;
    Status NewRandomAccessFile(const std::string& name, RandomAccessFile** result) override;
    // Creates or truncates.
    Status NewWritableFile(const std::string& name, WritableFile** result) override;
    // Creates, or appends to what is there.
    Status NewAppendableFile(const std::string& name, WritableFile** result) override;
    bool FileExists(const std::string& name) override;
    // Appends the regular files of `dir` to `result`, by name only; subfolders are left out. A
    // missing folder or one that is not a folder: IOError(dir, "directory doesn't exist").
    Status GetChildren(const std::string& dir, std::vector<std::string>* result) override;
    // A missing file is an error: IOError, like every other failure here.
    Status RemoveFile(const std::string& name) override;
    // An existing folder is an error (leveldb ignores it when opening a database).
    Status CreateDir(const std::string& name) override;
    // Removes only an empty folder; anything inside makes it an error and nothing is removed.
    Status RemoveDir(const std::string& name) override;
    Status GetFileSize(const std::string& name, uint64_t* size) override;
    // A missing source changes nothing and is not an error; an existing target is replaced.
    Status RenameFile(const std::string& source, const std::string& target) override;
    // Creates the parent folder when missing. Fails, without waiting, while this or another
    // process holds the lock.
    Status LockFile(const std::string& name, FileLock** lock) override;
    Status UnlockFile(FileLock* lock) override;
    // Runs function(arg) on the one background thread, after everything scheduled before it.
    void Schedule(void (*function)(void*), void* arg) override;
    // A detached thread running function(arg).
    void StartThread(void (*function)(void*), void* arg) override;
    // A random folder name under the system's temporary folder, the same for the life of the
    // process; the folder is not created.
    Status GetTestDirectory(std::string* path) override;
    // Always NotSupported: the store keeps no info log.
    Status NewLogger(const std::string& name, Logger** result) override;
    // Microseconds since 1970-01-01 UTC.
    uint64_t NowMicros() override;
    void SleepForMicroseconds(int micros) override;

    // From now on every write, flush and sync of a writable file fails with the system error
    // `error` (ENOSPC: as on a full disk, whose files take buffered bytes and refuse them on their
    // way out); 0 lets them through again. For tests of the store's failures.
    void failWritesWith(int error) { m_writeFault.store(error); }
    int writeFault() const { return m_writeFault.load(); }

private:
    VorlynEnv() = default;

    std::atomic<int> m_writeFault{0};

    Foundation::details::BaseLock<std::recursive_mutex> m_lock;
    std::string m_testDirectory GUARDED_BY(m_lock);
};

class VorlynSequentialFile : public SequentialFile {
public:
    // Takes ownership of the open stream.
    VorlynSequentialFile(const std::string& name, FILE* file) : m_name(name), m_file(file) {}
    ~VorlynSequentialFile() override;

    // A short read at the end of the file is OK.
    Status Read(size_t n, Slice* result, char* scratch) override;
    Status Skip(uint64_t n) override;

private:
    std::string m_name;
    FILE* m_file;
};

// A table mapped into memory whole; reads hand out the mapped bytes. Tables are never written
// once made, so the mapping stays true for the life of the object.
class VorlynMappedFile : public RandomAccessFile {
public:
    // Takes the mapping of `length` bytes at `base`, and unmaps it when destroyed.
    VorlynMappedFile(const std::string& name, const char* base, size_t length);
    ~VorlynMappedFile() override;
    VorlynMappedFile(const VorlynMappedFile&) = delete;
    VorlynMappedFile& operator=(const VorlynMappedFile&) = delete;

    // A short read at the end of the file is OK; at or beyond it: IOError(name, "Could not perform
    // read"), as for VorlynRandomAccessFile.
    Status Read(uint64_t offset, size_t n, Slice* result, char* scratch) const override;

private:
    std::string m_name;
    const char* m_base;
    size_t m_length;
};

class VorlynRandomAccessFile : public RandomAccessFile {
public:
    VorlynRandomAccessFile(const std::string& name, std::unique_ptr<Win32File> file);
    ~VorlynRandomAccessFile() override;

    // Reading at or beyond the end of the file: IOError(name, "Could not perform read").
    Status Read(uint64_t offset, size_t n, Slice* result, char* scratch) const override;

private:
    std::string m_name;
    std::unique_ptr<Win32File> m_file;
};

class VorlynWritableFile : public WritableFile {
public:
    // Takes ownership of the open stream.
    VorlynWritableFile(const std::string& name, FILE* file);
    ~VorlynWritableFile() override;

    Status Append(const Slice& data) override;
    Status Close() override;
    Status Flush() override;
    // Flushes the stream and forces the data to disk; for a MANIFEST the folder entry too, so
    // that a new MANIFEST survives a power loss.
    Status Sync() override;

private:
    std::string m_name;
    FILE* m_file;
    bool m_isManifest;
};

class VorlynFileLock : public FileLock {
public:
    // Takes the descriptor (holding the flock) of an exclusively opened Win32File.
    explicit VorlynFileLock(int fd) : m_fd(fd) {}
    // Closes the descriptor, which releases the lock.
    ~VorlynFileLock() override;

private:
    int m_fd;
};

}  // namespace leveldb
