// tarsek-test-run <test program> [arguments...]: runs a GoogleTest program as if it were started
// directly (same arguments, working folder, environment, standard streams, exit status or ending
// signal), but through a server of that program's tests (support/TestServer.h), started on first
// use, so that the program's start is paid once rather than once a test. ctest runs every test
// through it. Whenever the server cannot take the run before the test starts, the program is
// started directly; TARSEK_TEST_SERVER=off always does that.
// Without a display of the caller's, a test gets the virtual X server of the ctest fixture
// (support/test-display.sh) in the folder TARSEK_TEST_DISPLAY_FOLDER names, when one runs there.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "support/TestServerWire.h"

extern char** environ;

namespace {

[[noreturn]] void runDirectly(char** argv) {
    ::execv(argv[0], argv);
    std::fprintf(stderr, "tarsek-test-run: cannot start %s: %s\n", argv[0], std::strerror(errno));
    std::exit(127);
}

int connectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::strcpy(address.sun_path, path.c_str());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket >= 0 && ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return socket;
    if (socket >= 0)
        ::close(socket);
    return -1;
}

// A server of `program` in a session of its own, with nothing of ctest's open (ctest waits for its
// output pipes to close).
void startServer(const char* program, const std::string& path) {
    if (::fork() != 0)
        return;
    ::setsid();
    const int nothing = ::open("/dev/null", O_RDWR);
    for (int stream = 0; stream < 3; ++stream)
        ::dup2(nothing, stream);
    ::execl(program, program, "--serve-tests", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
}

// A connection to a server of `program`, started when none listens; -1 when there is none.
int reachServer(const char* program, const std::string& path) {
    int socket = connectTo(path);
    if (socket >= 0)
        return socket;
    // One runner starts the server; the others wait for it under the same lock.
    const int lock = ::open((path + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
        return -1;
    socket = connectTo(path);
    if (socket < 0) {
        startServer(program, path);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (socket < 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            socket = connectTo(path);
        }
    }
    ::close(lock);
    return socket;
}

// DISPLAY and XAUTHORITY of the fixture's virtual X server, when the caller has no display.
void useFixtureDisplay() {
    const char* folder = std::getenv("TARSEK_TEST_DISPLAY_FOLDER");
    if (!folder || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"))
        return;
    std::ifstream file(std::string(folder) + "/display");
    std::string display;
    if (!std::getline(file, display) || display.empty())
        return;
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("XAUTHORITY", (std::string(folder) + "/auth").c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tarsek-test-run <test program> [arguments...]\n");
        return 2;
    }
    useFixtureDisplay();
    char** run = argv + 1;
    const char* choice = std::getenv("TARSEK_TEST_SERVER");
    const std::string path = TestServer::socketPath(run[0]);
    if ((choice && std::strcmp(choice, "off") == 0) || path.empty())
        runDirectly(run);
    const int server = reachServer(run[0], path);
    if (server < 0)
        runDirectly(run);

    TestServer::Request request;
    char folder[4096];
    request.folder = ::getcwd(folder, sizeof folder) ? folder : "/";
    request.arguments.assign(run, argv + argc);
    for (char** variable = environ; *variable; ++variable)
        request.environment.emplace_back(*variable);
    request.descriptors[0] = STDIN_FILENO;
    request.descriptors[1] = STDOUT_FILENO;
    request.descriptors[2] = STDERR_FILENO;
    int32_t child = 0;
    // Nothing has run until the server names the child: any failure before that starts the program
    // directly instead.
    if (!TestServer::sendRequest(server, request) || !TestServer::receiveStatus(server, child) ||
        child == TestServer::kFallBack)
        runDirectly(run);
    int32_t status = 0;
    if (!TestServer::receiveStatus(server, status)) {
        std::fprintf(stderr, "tarsek-test-run: the test server ended while child %d ran\n", child);
        return 1;
    }
    if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        ::raise(WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
