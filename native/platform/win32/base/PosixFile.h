#pragma once
// The layer's small POSIX file helpers: a descriptor closed when its owner goes, and the folder
// part of a path. Internal to the layer.
// Thread: a descriptor has one owner at a time; the functions keep no state.

#include <unistd.h>

#include <string>

namespace Win32 {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    // Closes now so the caller sees the result; false with errno set on failure.
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// The folder holding `path`: "." for a bare name, "/" for a file in the root.
std::string folderOf(const std::string& path);

}  // namespace Win32
