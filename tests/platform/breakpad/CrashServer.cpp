// A crash server for the crash handler's tests: listens on the socket of the pipe name given,
// prints "ready", takes one connection, and prints what arrived: "dump" and then each line of it
// as "| <line>" when the dump is whole (it ends with "end of dump"), "cut <bytes>" otherwise.
// Then it exits with 0.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "breakpad/CrashServerSocket.h"
#include "text/Utf.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <pipe name>\n", argv[0]);
        return 2;
    }
    const std::string path =
        breakpad::crashServerSocketPath(Text::utf8ToUtf32(argv[1], Text::IllFormed::Replace).value());
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        std::printf("no socket path\n");
        return 1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server, 1) != 0) {
        std::printf("listen failed: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    const int connection = ::accept(server, nullptr, nullptr);
    std::string dump;
    char chunk[4096];
    for (ssize_t got; connection >= 0 && (got = ::read(connection, chunk, sizeof chunk)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        dump.append(chunk, size_t(got));
    }
    const std::string end = "end of dump\n";
    if (dump.size() < end.size() || dump.compare(dump.size() - end.size(), end.size(), end) != 0) {
        std::printf("cut %zu\n", dump.size());
    } else {
        std::printf("dump\n");
        for (size_t at = 0; at < dump.size();) {
            const size_t line = dump.find('\n', at);
            std::printf("| %s\n", dump.substr(at, line - at).c_str());
            at = line + 1;
        }
    }
    ::unlink(path.c_str());
    return 0;
}
