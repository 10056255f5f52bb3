#pragma once
// The bare peer's socket: a frame is a 4-byte length in the machine's order, then its bytes.
// Each side moves whole frames, blocking the calling thread.

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>

// Sends (`writing`) or receives exactly `size` bytes; false when the socket failed or closed.
inline bool transfer(int fd, char* bytes, size_t size, bool writing) {
    while (size > 0) {
        const ssize_t done = writing ? ::send(fd, bytes, size, MSG_NOSIGNAL) : ::recv(fd, bytes, size, 0);
        if (done <= 0) return false;
        bytes += done;
        size -= size_t(done);
    }
    return true;
}
