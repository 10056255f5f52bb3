/*
 * Serves a local file's bytes through positioned reads on one shared descriptor. The offset lives
 * in the reader, so one handed out by another() starts at 0 and moves independently.
 */
#include "bass/FileSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bass/Log.h"
#include "bass/bass.h"

namespace bass {

std::unique_ptr<FileSource> FileSource::open(const std::string& path, int& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        logLine("cannot open \"" + path + "\": " + (fd < 0 ? std::strerror(errno) : "not a plain file"));
        if (fd >= 0) ::close(fd);
        error = BASS_ERROR_FILEOPEN;
        return nullptr;
    }
    std::shared_ptr<const int> shared(new int(fd), [](const int* p) {
        ::close(*p);
        delete p;
    });
    // The size is taken once here; size() does not follow a file that grows later.
    return std::unique_ptr<FileSource>(new FileSource(std::move(shared), st.st_size));
}

std::unique_ptr<ByteSource> FileSource::another() const { return std::unique_ptr<FileSource>(new FileSource(fd_, size_)); }

int FileSource::read(uint8_t* buffer, int size) {
    for (;;) {
        ssize_t n = ::pread(*fd_, buffer, static_cast<size_t>(size), offset_);
        if (n >= 0) {
            offset_ += n;
            return static_cast<int>(n);
        }
        // A signal cut the read short before any byte arrived, so the same offset is tried again.
        if (errno == EINTR) continue;
        failed_ = true;
        return -1;
    }
}

bool FileSource::seek(int64_t offset) {
    // An offset past the end is accepted; the next read there returns 0.
    if (offset < 0) return false;
    offset_ = offset;
    return true;
}

}  // namespace bass
