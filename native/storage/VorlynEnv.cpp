/*
 * Supplies leveldb with its files, lock, clock and background work on a POSIX system, and turns
 * failures of the system's calls into the Status values leveldb acts on. The environment's factory
 * methods open a file and hand back a heap object that owns it; leveldb then reads or writes
 * through that object, whose destruction closes the file or unmaps it. Written data passes from
 * Append into the stream's buffer, from Flush to the kernel and from Sync to the device. Files
 * share a process-wide count of the mappings left, taken when a table is mapped and given back
 * when its object dies. Compactions scheduled by different databases share one queue and one
 * thread.
 */
#include "storage/VorlynEnv.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <thread>

#include <QString>

#include "Util/src/DiskFull.h"
#include "Util/src/StringImpl.h"
#include "Util/src/Win32File.h"

namespace fs = std::filesystem;

namespace leveldb {

namespace {

// A file the disk has no room for is told to the person too (once per run).
Status writeFailure(const std::string& name, int error) {
    // A used-up quota counts as a full disk too. The error number came in as an argument, so
    // nothing report() does to errno can change the text returned below.
    if (error == ENOSPC || error == EDQUOT)
        Vorlyn::DiskFull::report(QString::fromStdString(name));
    return Status::IOError(name, std::strerror(error));
}

// For calls where a missing file is an answer rather than a fault: callers can test IsNotFound().
// Other errors go through writeFailure, since opening a file for writing can also fail for want of
// room.
Status errnoStatus(const std::string& name, int error) {
    if (error == ENOENT)
        return Status::NotFound(name, std::strerror(error));
    return writeFailure(name, error);
}

// The one background thread and its queue. Work runs strictly one item at a time, in the order it
// was scheduled. The pool is never destroyed: a database closed by a static destructor may still
// wait for its last compaction, which this thread must be alive to finish.
class BGPool {
public:
    // Queues function(arg) and returns without waiting for it. The thread is started by the first
    // call, under the lock, so two first callers at once cannot start two threads and break the
    // one-at-a-time order.
    void schedule(void (*function)(void*), void* arg) {
        {
            Vorlyn::Locked<Foundation::details::BaseLock<std::mutex>> hold(m_lock);
            if (!m_started) {
                std::thread(&BGPool::run, this).detach();
                m_started = true;
            }
            m_queue.emplace_back([function, arg] { function(arg); });
        }
        m_condition.notify_one();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> work;
            {
                Vorlyn::Locked<Foundation::details::BaseLock<std::mutex>> hold(m_lock);
                // The wait lets go of m_lock while asleep and holds it again on return. Wakeups
                // can be spurious, so the queue is looked at again before front() is called, which
                // is undefined on an empty deque.
                while (m_queue.empty())
                    m_condition.wait(m_lock);
                work = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // Run with the lock released: leveldb's background work may schedule more work from
            // this very thread, which would otherwise wait for a lock it holds itself. An
            // exception leaving an item would end the process.
            work();
        }
    }

    Foundation::details::BaseLock<std::mutex> m_lock;
    std::condition_variable_any m_condition;
    bool m_started GUARDED_BY(m_lock) = false;
    std::deque<std::function<void()>> m_queue GUARDED_BY(m_lock);
};

BGPool& pool() {
    // Only the pointer is static; the pool lives on the heap, so no destructor runs for it at
    // exit.
    static BGPool* const instance = new BGPool;
    return *instance;
}

// At most this many tables are mapped at once, as leveldb's own environment does on 64-bit
// systems; the ones beyond it are read through the file.
constexpr int kMaxMappedFiles = 1000;
// Mappings that may still be made. mapTable takes one, and gives it back if the mapping fails;
// otherwise ~VorlynMappedFile does. A path that forgets to return one lowers the limit for the
// rest of the run.
std::atomic<int> mappedFilesLeft{kMaxMappedFiles};

// A table mapped into memory whole, when a mapping is left: a read then hands out the mapped
// bytes, where reading through the file costs a system call, and leveldb a buffer and a copy of
// every block it reads. Null when no mapping is left, the file is empty, or it cannot be mapped.
RandomAccessFile* mapTable(const std::string& name, int fd) {
    struct stat info;
    // mmap refuses a length of zero, so an empty file goes the other way, through Win32File.
    if (::fstat(fd, &info) != 0 || info.st_size <= 0)
        return nullptr;
    // fetch_sub answers the count before the subtraction, so taking and testing are one step. With
    // 1 left it answers 1, the mapping goes ahead and 0 remain; the next caller gets 0, puts the
    // count back from -1 to 0 and gives up.
    if (mappedFilesLeft.fetch_sub(1) <= 0) {
        mappedFilesLeft.fetch_add(1);
        return nullptr;
    }
    const size_t length = static_cast<size_t>(info.st_size);
    // The whole file is mapped at its present length. Touching pages beyond the end of a file
    // shortened later raises SIGBUS instead of a Status, so a table must not be truncated in place
    // while it is open; leveldb does not change a table once it is written.
    void* base = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        mappedFilesLeft.fetch_add(1);
        return nullptr;
    }
    return new VorlynMappedFile(name, static_cast<const char*>(base), length);
}

// Buffers table writes in larger pieces than the C library's default. Streams are read and
// written with the C library's unlocked calls: leveldb uses a file from one thread at a time, so
// the stream's own lock would only cost time on every record.
constexpr size_t kWriteBufferSize = 64 * 1024;

// `mode` decides what happens to existing content: "w" empties the file, "a" keeps it and writes
// at its end. Both create a missing file, and the "e" closes the descriptor on exec, so child
// programs do not inherit it.
Status openWritable(const std::string& name, const char* mode, WritableFile** result) {
    *result = nullptr;
    FILE* file = std::fopen(name.c_str(), mode);
    if (!file)
        return errnoStatus(name, errno);
    *result = new VorlynWritableFile(name, file);
    return Status::OK();
}

}  // namespace

// Made at first use and never destroyed, so databases closed during static destruction still have
// their environment.
VorlynEnv* VorlynEnv::instance() {
    static VorlynEnv* const env = new VorlynEnv;
    return env;
}

Status VorlynEnv::NewSequentialFile(const std::string& name, SequentialFile** result) {
    *result = nullptr;
    FILE* file = std::fopen(name.c_str(), "rbe");
    if (!file)
        return errnoStatus(name, errno);
    *result = new VorlynSequentialFile(name, file);
    return Status::OK();
}

Status VorlynEnv::NewRandomAccessFile(const std::string& name, RandomAccessFile** result) {
    *result = nullptr;
    // Opened by descriptor first, so that a missing table is recognised from errno before a
    // mapping is tried.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errnoStatus(name, errno);
    *result = mapTable(name, fd);
    ::close(fd);  // a mapping outlives its descriptor
    if (*result)
        return Status::OK();
    // No mapping was made, so the table is opened a second time, by name, for positional reads.
    // Win32File reports failure by throwing, and leveldb expects a Status, so exceptions stop
    // here.
    try {
        auto file = std::make_unique<Win32File>(Foundation::wideFromUtf8(name), Win32File::OPEN | Win32File::READ);
        *result = new VorlynRandomAccessFile(name, std::move(file));
        return Status::OK();
    } catch (const std::exception& e) {
        // A table that has gone is NotFound, as for a sequential read, not a failing device.
        if (!FileExists(name))
            return Status::NotFound(name, std::strerror(ENOENT));
        return Status::IOError(name, e.what());
    }
}

Status VorlynEnv::NewWritableFile(const std::string& name, WritableFile** result) {
    return openWritable(name, "wbe", result);
}

Status VorlynEnv::NewAppendableFile(const std::string& name, WritableFile** result) {
    return openWritable(name, "abe", result);
}

bool VorlynEnv::FileExists(const std::string& name) {
    std::error_code error;
    return fs::exists(fs::path(name), error);
}

Status VorlynEnv::GetChildren(const std::string& dir, std::vector<std::string>* result) {
    std::error_code error;
    // The overloads taking an error_code are used throughout, so a folder that cannot be read ends
    // in a Status and not in an exception.
    if (!fs::is_directory(fs::path(dir), error))
        return Status::IOError(dir, "directory doesn't exist");
    fs::directory_iterator it(fs::path(dir), error), end;
    for (; !error && it != end; it.increment(error)) {
        // Kept apart from `error`: an entry whose type cannot be found, such as a file deleted
        // meanwhile, is left out without ending the listing. Subfolders are left out as well.
        std::error_code typeError;
        if (it->is_regular_file(typeError))
            result->push_back(it->path().filename().string());
    }
    // A failed open or increment leaves the iterator at its end, so the loop stops as if the
    // listing were complete; this check tells the two apart.
    if (error)
        return Status::IOError(dir, error.message());
    return Status::OK();
}

Status VorlynEnv::RemoveFile(const std::string& name) {
    // A missing file too is an I/O error: nothing was removed.
    if (::unlink(name.c_str()) != 0)
        return Status::IOError(name, std::strerror(errno));
    return Status::OK();
}

// Makes one level only and fails when the folder exists already. leveldb ignores this result when
// it opens a database and lets the later steps show whether the folder is usable.
Status VorlynEnv::CreateDir(const std::string& name) {
    if (::mkdir(name.c_str(), 0755) != 0)
        return Status::IOError(name, std::strerror(errno));
    return Status::OK();
}

Status VorlynEnv::RemoveDir(const std::string& name) {
    if (::rmdir(name.c_str()) != 0)
        return errnoStatus(name, errno);
    return Status::OK();
}

Status VorlynEnv::GetFileSize(const std::string& name, uint64_t* size) {
    struct stat info;
    if (::stat(name.c_str(), &info) != 0) {
        *size = 0;
        return errnoStatus(name, errno);
    }
    *size = static_cast<uint64_t>(info.st_size);
    return Status::OK();
}

Status VorlynEnv::RenameFile(const std::string& source, const std::string& target) {
    if (!FileExists(source))
        return Status::OK();
    // rename replaces an existing target in one step. leveldb relies on this for CURRENT, which it
    // writes under a temporary name first: a reader meets the old content or the new, never half
    // of it.
    if (::rename(source.c_str(), target.c_str()) != 0)
        return Status::IOError(source, std::strerror(errno));
    return Status::OK();
}

Status VorlynEnv::LockFile(const std::string& name, FileLock** lock) {
    *lock = nullptr;
    try {
        // The lock can be wanted before its folder exists, so missing parents are created first.
        const fs::path parent = fs::path(name).parent_path();
        if (!parent.empty() && !fs::exists(parent))
            fs::create_directories(parent);
        // Opened with both kinds of sharing refused. The descriptor must outlive this local
        // object, so release() hands it to the VorlynFileLock, which keeps it open for as long as
        // the lock is held.
        Win32File file(Foundation::wideFromUtf8(name), Win32File::OPEN_ALWAYS | Win32File::READ | Win32File::WRITE |
                                                           Win32File::EXCLUSIVE_READ | Win32File::EXCLUSIVE_WRITE);
        *lock = new VorlynFileLock(file.release());
        return Status::OK();
    } catch (const std::exception& e) {
        return Status::IOError(name, e.what());
    }
}

// Deleting the lock closes its descriptor, which is what ends the hold; the pointer is invalid
// afterwards.
Status VorlynEnv::UnlockFile(FileLock* lock) {
    delete lock;
    return Status::OK();
}

void VorlynEnv::Schedule(void (*function)(void*), void* arg) { pool().schedule(function, arg); }

void VorlynEnv::StartThread(void (*function)(void*), void* arg) { std::thread(function, arg).detach(); }

// The name is drawn once and kept, so later calls in the same run get the same path. The folder
// itself is not created here.
Status VorlynEnv::GetTestDirectory(std::string* path) {
    Vorlyn::Locked<Foundation::details::BaseLock<std::recursive_mutex>> hold(m_lock);
    if (m_testDirectory.empty()) {
        std::random_device seed;
        std::mt19937 random(seed());
        std::string name;
        for (int i = 0; i < 16; ++i) {
            // A dash goes before digits 4, 8 and 12, giving four groups of four, such as
            // 3f0a-91bc-07de-552a.
            if (i > 0 && i % 4 == 0)
                name += '-';
            name += "0123456789abcdef"[random() % 16];
        }
        std::error_code error;
        m_testDirectory = (fs::temp_directory_path(error) / name).string();
    }
    *path = m_testDirectory;
    return Status::OK();
}

// leveldb goes without its LOG file when no logger can be made, so this refusal does not stop a
// database from opening.
Status VorlynEnv::NewLogger(const std::string&, Logger**) { return Status::NotSupported("NotSupported"); }

// Wall-clock time, which can jump when the system's clock is set; the sleep below uses the steady
// clock, so such a jump does not stretch or shorten it.
uint64_t VorlynEnv::NowMicros() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

void VorlynEnv::SleepForMicroseconds(int micros) {
    if (micros <= 0)
        return;
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::microseconds(micros));
}

// --- files ---------------------------------------------------------------------------------------

VorlynSequentialFile::~VorlynSequentialFile() { std::fclose(m_file); }

Status VorlynSequentialFile::Read(size_t n, Slice* result, char* scratch) {
    const size_t read = ::fread_unlocked(scratch, 1, n, m_file);
    *result = Slice(scratch, read);
    // A short read is an error unless the end was reached. Reading a 100-byte file 64 bytes at a
    // time gives 64, then 36, then an empty slice, all with OK; the empty slice is how the caller
    // learns of the end.
    if (read < n && !std::feof(m_file))
        return Status::IOError(m_name, std::strerror(errno));
    return Status::OK();
}

Status VorlynSequentialFile::Skip(uint64_t n) {
    // A larger count would turn negative in the cast and move backwards. Skipping beyond the end
    // succeeds, and the next Read then finds nothing.
    if (n > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        return Status::IOError(m_name, std::strerror(EOVERFLOW));
    if (::fseeko(m_file, static_cast<off_t>(n), SEEK_CUR) != 0)
        return Status::IOError(m_name, std::strerror(errno));
    return Status::OK();
}

VorlynRandomAccessFile::VorlynRandomAccessFile(const std::string& name, std::unique_ptr<Win32File> file)
    : m_name(name), m_file(std::move(file)) {}

VorlynRandomAccessFile::~VorlynRandomAccessFile() = default;

Status VorlynRandomAccessFile::Read(uint64_t offset, size_t n, Slice* result, char* scratch) const {
    // Answered before reading, because a result of 0 bytes is taken for a failure below.
    if (n == 0) {
        *result = Slice(scratch, 0);
        return Status::OK();
    }
    // leveldb reads blocks of a few KiB; a single read never approaches the int range.
    const int count = n > static_cast<size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                               : static_cast<int>(n);
    // Fewer bytes than asked for still answer OK with a shorter slice; leveldb compares the length
    // with the block's and reports a truncated block itself.
    const int read = m_file->readAt(static_cast<int64_t>(offset), scratch, count);
    if (read <= 0) {
        *result = Slice(scratch, 0);
        return Status::IOError(m_name, "Could not perform read");
    }
    *result = Slice(scratch, static_cast<size_t>(read));
    return Status::OK();
}

VorlynMappedFile::VorlynMappedFile(const std::string& name, const char* base, size_t length)
    : m_name(name), m_base(base), m_length(length) {}

VorlynMappedFile::~VorlynMappedFile() {
    ::munmap(const_cast<char*>(m_base), m_length);
    mappedFilesLeft.fetch_add(1);
}

// The slice points into the mapping and `scratch` stays unused, so the bytes are valid only while
// this object lives.
Status VorlynMappedFile::Read(uint64_t offset, size_t n, Slice* result, char* scratch) const {
    if (n == 0) {
        *result = Slice(scratch, 0);
        return Status::OK();
    }
    // Must come before the subtraction below, which would wrap round for an offset beyond the end.
    // In a table of 1000 bytes, 200 asked for at 900 give the last 100, and an offset of 1000 is
    // an error, as with a read through the file.
    if (offset >= m_length) {
        *result = Slice(scratch, 0);
        return Status::IOError(m_name, "Could not perform read");
    }
    *result = Slice(m_base + offset, std::min<uint64_t>(n, m_length - offset));
    return Status::OK();
}

// Takes over `file`. The manifest is known by how its file name begins, with the folders before it
// ignored, so MANIFEST-000005 counts in any folder; Sync does more for it.
VorlynWritableFile::VorlynWritableFile(const std::string& name, FILE* file)
    : m_name(name), m_file(file),
      m_isManifest(fs::path(name).filename().string().rfind("MANIFEST", 0) == 0) {
    std::setvbuf(m_file, nullptr, _IOFBF, kWriteBufferSize);
}

// Reached with the stream still open when Close was not called. What is buffered is then written
// without anyone learning of a failure, so a caller that needs to know must call Close first.
VorlynWritableFile::~VorlynWritableFile() {
    if (m_file)
        std::fclose(m_file);
}

Status VorlynWritableFile::Append(const Slice& data) {
    if (!m_file)
        return Status::IOError(m_name, std::strerror(EBADF));
    // A non-zero writeFault() is treated as the errno of a failed write, and the data does not
    // enter the stream.
    if (const int fault = VorlynEnv::instance()->writeFault())
        return writeFailure(m_name, fault);
    // OK means the stream took the bytes, perhaps only into its buffer. A full disk can therefore
    // show up at a later Append, Flush or Close.
    if (::fwrite_unlocked(data.data(), 1, data.size(), m_file) != data.size())
        return writeFailure(m_name, errno);
    return Status::OK();
}

Status VorlynWritableFile::Close() {
    if (!m_file)
        return Status::OK();
    const int rc = std::fclose(m_file);
    // Cleared before the result is looked at: fclose ends the stream even when it fails, and a
    // second fclose by the destructor would be undefined. Closing again then answers OK, while
    // Append and Flush answer EBADF.
    m_file = nullptr;
    if (rc != 0)
        return writeFailure(m_name, errno);
    return Status::OK();
}

Status VorlynWritableFile::Flush() {
    if (!m_file)
        return Status::IOError(m_name, std::strerror(EBADF));
    if (const int fault = VorlynEnv::instance()->writeFault())
        return writeFailure(m_name, fault);
    if (::fflush_unlocked(m_file) != 0)
        return writeFailure(m_name, errno);
    return Status::OK();
}

Status VorlynWritableFile::Sync() {
    // fsync covers what the kernel holds, not the stream's buffer, so the buffer goes first. Flush
    // also turns a closed file away, which keeps the null stream from fileno below.
    Status flushed = Flush();
    if (!flushed.ok())
        return flushed;
    if (::fsync(::fileno(m_file)) != 0)
        return writeFailure(m_name, errno);
    // Syncing a file does not make its name in the folder durable. leveldb's manifest refers to
    // other files by name, so the folder is synced as well, and OK means that both succeeded.
    if (m_isManifest) {
        const std::string folder = fs::path(m_name).parent_path().string();
        // A manifest named without a folder has an empty parent path, which stands for the current
        // directory.
        const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return writeFailure(folder, errno);
        const int rc = ::fsync(fd);
        // Saved at once, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (rc != 0)
            return writeFailure(folder, error);
    }
    return Status::OK();
}

VorlynFileLock::~VorlynFileLock() { ::close(m_fd); }

}  // namespace leveldb
