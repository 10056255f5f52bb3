#pragma once
// A small file system (tmpfs) mounted at a folder for as long as it lives, which fill() fills to
// its last byte and empty() frees again: a full disk, as a user's machine has one. Mounting takes
// root, which the tests run as.

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace Vorlyn::Fixture {

class SmallFileSystem {
public:
    // `size` as mount(8) takes it: "512k", "4m".
    SmallFileSystem(const std::string& where, const std::string& size) : m_where(where) {
        std::filesystem::create_directories(where);
        const std::string options = "size=" + size + ",mode=0700";
        if (mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            m_problem = std::string("cannot mount a tmpfs (the test runs as root): ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~SmallFileSystem() {
        if (m_mounted)
            umount2(m_where.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    // Writes a file until the file system is full; false, with problem() saying why, when it did not
    // fill.
    bool fill() {
        const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const std::string block(4096, 'x');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
        }
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (error != ENOSPC)
            m_problem = std::string("the file system did not fill: ") + std::strerror(error);
        return error == ENOSPC;
    }
    // Removes what fill() wrote.
    void empty() { ::unlink(filler().c_str()); }

    // Empty while the file system is mounted and filled as asked.
    const std::string& problem() const { return m_problem; }

private:
    std::string filler() const { return m_where + "/filler"; }

    const std::string m_where;
    bool m_mounted = false;
    std::string m_problem;
};

}  // namespace Vorlyn::Fixture
