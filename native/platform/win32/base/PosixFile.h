#pragma once
// The layer's small POSIX file helpers: a descriptor closed when its owner goes, and the folder
// part of a path. Internal to the layer.
// Thread: a descriptor has one owner at a time; the functions keep no state.

#include <unistd.h>

#include <string>

namespace Win32 {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now so the caller sees the result; false with errno set on failure.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// The folder holding `path`: "." for a bare name, "/" for a file in the root.
std::string folderOf(const std::string& path);

}  // namespace Win32
