#pragma once
// A file handle opened with the program's open flags (how to open or create, which access, whether
// other openers are shut out) that reads and writes at explicit 64-bit offsets. The key-value
// store's environment reads its tables and holds its lock file through it; the album-art writer
// creates its files with it.
// Here the handle is a POSIX descriptor; an exclusive open holds an exclusive flock for the life of
// the handle, so a second exclusive open of the same file, in this or another process, fails.
// Opens that ask for no exclusivity take no lock.
// Thread: one thread at a time per object. The constructor reports failure by throwing;
// readAt and writeAt by their result.

#include <cstdint>
#include <string>

class Win32File {
public:
    enum Flags : uint32_t {
        OPEN = 0x1,             // the file must exist
        CREATE = 0x2,           // the file must not exist
        OPEN_ALWAYS = 0x4,      // opened, or created when missing
        CREATE_ALWAYS = 0x8,    // created, or truncated when present
        OPEN_TRUNCATED = 0x10,  // the file must exist and is truncated
        READ = 0x20,
        WRITE = 0x40,
        APPEND = 0x80,  // writes go to the end
        EXCLUSIVE_READ = 0x100,
        EXCLUSIVE_WRITE = 0x200,
        // Kept so callers can pass the full set; they change nothing on this system.
        OVERLAPPED = 0x400,
        TEMPORARY = 0x800,
        HIDDEN = 0x1000,
        DELETE_ON_CLOSE = 0x2000,  // the name is removed when the handle closes
        WRITE_ATTRIBUTES = 0x4000,
        SHARE_DELETE = 0x10000,
        BACKUP_SEMANTICS = 0x40000,
        EXECUTE = 0x80000,
    };

    // Without any of OPEN, CREATE, OPEN_ALWAYS, CREATE_ALWAYS, OPEN_TRUNCATED: std::invalid_argument.
    // When several are given, the first of OPEN_TRUNCATED, CREATE_ALWAYS, OPEN_ALWAYS, CREATE, OPEN
    // wins. A failed open (or a file held exclusively elsewhere): std::runtime_error with the
    // system's message for the error.
    Win32File(const std::wstring& path, uint32_t flags);
    ~Win32File();
    Win32File(const Win32File&) = delete;
    Win32File& operator=(const Win32File&) = delete;

    // Bytes read; 0 at the end of the file; -1 on failure, for a negative count or a released handle.
    int readAt(int64_t offset, char* buffer, int count);
    // Bytes written; -1 on failure, for a negative count or a released handle.
    int writeAt(int64_t offset, const char* buffer, int count);

    // Hands the descriptor (and with it any lock it holds) to the caller, who closes it; the
    // object keeps no handle afterwards.
    int release();

    const std::wstring& path() const { return m_path; }

private:
    int m_fd = -1;
    std::wstring m_path;
    bool m_deleteOnClose = false;
};
