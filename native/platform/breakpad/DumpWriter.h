#pragma once
// Writes a dump's text to a file or a socket from inside a signal handler: only write(2) and
// send(2) on a descriptor, no allocation, no locale, no stdio. A failed or short write is
// remembered and later writes are skipped, so the caller asks once at the end.
// Thread: the crashing thread; one writer per descriptor.

#include <cstddef>
#include <cstdint>

namespace breakpad {

class DumpWriter {
public:
    // `is_socket`: writes use send(2) without SIGPIPE.
    DumpWriter(int fd, bool is_socket) : fd_(fd), is_socket_(is_socket) {}

    void text(const char* text);
    void text(const char* text, size_t length);
    void decimal(long long value);
    void hex(uintptr_t value);
    // The descriptor, for writers of their own (the backtrace); `fail` records their failure.
    int fd() const { return fd_; }
    void fail() { ok_ = false; }

    bool ok() const { return ok_; }

private:
    int fd_;
    bool is_socket_;
    bool ok_ = true;
};

}  // namespace breakpad
