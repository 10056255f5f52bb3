/*
 * Frames the talk between runner and server, and derives the socket name both must agree on. A
 * request travels as a four-byte size carrying the three descriptors, then a body of that size; an
 * answer is a bare four-byte number. Numbers go in the machine's own byte order, which suffices
 * for a local socket. sendRequest and receiveRequest mirror each other, so a change of layout must
 * be made in both.
 */
#include "support/TestServerWire.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace TestServer {

namespace {

// Larger than any environment ctest hands a test.
constexpr uint32_t kMaxBody = 8u << 20;

// A stream socket may take only part of the data, so this repeats from where it stopped.
// MSG_NOSIGNAL turns a vanished peer into a false result instead of a fatal SIGPIPE.
bool writeAll(int socket, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::send(socket, data, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Zero from recv means the peer closed before `size` bytes came. A receive timeout set on the
// socket fails here too, as its errno is not EINTR.
bool readAll(int socket, char* data, size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(socket, data, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= size_t(got);
    }
    return true;
}

// The text must hold no zero byte, or the receiver would split it in two.
void appendString(std::string& body, const std::string& text) {
    body += text;
    body += '\0';
}

}  // namespace

std::string socketPath(const std::string& program) {
    const std::string folder = "/tmp/tarsek-test-servers-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    // mkdir's result is ignored because the folder usually exists already; this check decides.
    // lstat does not follow a symbolic link, so a link is refused, and mode 0750 fails because
    // 0750 & 077 is 050.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0)
        return std::string();
    char resolved[PATH_MAX];
    struct stat file {};
    if (!::realpath(program.c_str(), resolved) || ::stat(resolved, &file) != 0)
        return std::string();
    std::string identity = std::string(resolved) + '|' + std::to_string(file.st_ino) + '|' +
                           std::to_string(file.st_size) + '|' + std::to_string(file.st_mtim.tv_sec) + '.' +
                           std::to_string(file.st_mtim.tv_nsec);
    // What the sanitizers and the loader read once, when the server starts: a run asking for
    // other options gets a server of its own rather than the options of whoever came first.
    for (const char* variable : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "LD_PRELOAD", "LD_LIBRARY_PATH"}) {
        const char* value = std::getenv(variable);
        // The separator is added even for an unset variable, so the same value in another variable
        // differs: "|x||||" against "||x|||".
        identity += '|';
        if (value) identity += value;
    }
    // The name takes 1 + 16 + 5 characters and a terminator, 23 in all. Hashing also keeps the
    // path short enough for a socket address.
    char name[32];
    // libstdc++'s string hash has no per-process seed: the runner and the server agree.
    std::snprintf(name, sizeof name, "/%016llx.sock", static_cast<unsigned long long>(std::hash<std::string>{}(identity)));
    return folder + name;
}

// Folder "/w", arguments "t" and "-x" and variable "A=1" become the strings "/w", "2", "t", "-x",
// "A=1": 14 bytes with their terminators.
bool sendRequest(int socket, const Request& request) {
    std::string body;
    appendString(body, request.folder);
    appendString(body, std::to_string(request.arguments.size()));
    for (const std::string& argument : request.arguments)
        appendString(body, argument);
    for (const std::string& variable : request.environment)
        appendString(body, variable);
    if (body.size() > kMaxBody)
        return false;
    uint32_t size = uint32_t(body.size());
    // Descriptors on a stream socket must accompany at least one byte of ordinary data; the size
    // serves as that.
    iovec part{&size, sizeof size};
    char control[CMSG_SPACE(sizeof request.descriptors)] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    // CMSG_LEN leaves out the trailing padding that CMSG_SPACE includes: 28 against 32 bytes for
    // three descriptors on 64-bit Linux.
    header->cmsg_len = CMSG_LEN(sizeof request.descriptors);
    std::memcpy(CMSG_DATA(header), request.descriptors, sizeof request.descriptors);
    ssize_t sent;
    do
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == ssize_t(sizeof size) && writeAll(socket, body.data(), body.size());
}

bool receiveRequest(int socket, Request& request) {
    uint32_t size = 0;
    iovec part{&size, sizeof size};
    char control[CMSG_SPACE(sizeof request.descriptors)] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do
        got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    // Only a block of exactly three descriptors is copied; otherwise they keep the -1 that Request
    // starts with.
    if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
        header->cmsg_len == CMSG_LEN(sizeof request.descriptors))
        std::memcpy(request.descriptors, CMSG_DATA(header), sizeof request.descriptors);
    auto fail = [&request] {
        for (int& descriptor : request.descriptors) {
            if (descriptor >= 0)
                ::close(descriptor);
            descriptor = -1;
        }
        return false;
    };
    // The three are copied together, so the last one stands for all. The size is checked before it
    // is used to allocate the body.
    if (got != ssize_t(sizeof size) || request.descriptors[2] < 0 || size > kMaxBody)
        return fail();
    std::string body(size, '\0');
    if (!readAll(socket, body.data(), body.size()))
        return fail();
    std::vector<std::string> strings;
    for (size_t at = 0; at < body.size();) {
        const size_t end = body.find('\0', at);
        // Each string needs its terminator, including the last.
        if (end == std::string::npos)
            return fail();
        strings.push_back(body.substr(at, end - at));
        at = end + 1;
    }
    if (strings.size() < 2)
        return fail();
    char* end = nullptr;
    const unsigned long count = std::strtoul(strings[1].c_str(), &end, 10);
    // The check for two strings above keeps this subtraction from wrapping. With five strings the
    // count may be 1 to 3; a count of 2 makes strings 2 and 3 the arguments and string 4 the
    // environment.
    if (*end != '\0' || count == 0 || count > strings.size() - 2)
        return fail();
    request.folder = strings[0];
    request.arguments.assign(strings.begin() + 2, strings.begin() + 2 + long(count));
    request.environment.assign(strings.begin() + 2 + long(count), strings.end());
    return true;
}

bool sendStatus(int socket, int32_t status) {
    return writeAll(socket, reinterpret_cast<const char*>(&status), sizeof status);
}

// On false, `status` may be untouched or partly written and must not be used.
bool receiveStatus(int socket, int32_t& status) {
    return readAll(socket, reinterpret_cast<char*>(&status), sizeof status);
}

}  // namespace TestServer
