// A TCP socket listening on a loopback port the system picks: the tests' own servers start on one,
// so that runs side by side never meet on a port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Vorlyn::Fixture {

// A socket bound to a loopback port the system picks, not listening: a connection to that port is
// refused while the socket stays open, and no other test takes the port meanwhile. -1 when none
// could be made; its port in `port`.
inline int bindOnLoopback(int* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0) close(fd);
        *port = 0;
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// The listening socket (-1 when none could be made); its port in `port`.
inline int listenOnLoopback(int* port, int backlog = 16) {
    const int fd = bindOnLoopback(port);
    if (fd >= 0 && listen(fd, backlog) != 0) {
        close(fd);
        *port = 0;
        return -1;
    }
    return fd;
}

}  // namespace Vorlyn::Fixture
