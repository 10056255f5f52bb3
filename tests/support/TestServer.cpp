/*
 * Keeps one process waiting on a Unix socket and forks it once per request. The loop in serve
 * polls three kinds of descriptor: the listener, a pipe that the SIGCHLD handler writes to, and
 * the connection of each runner whose child is running. A forked child leaves the loop by
 * returning true, and serveIfAsked then swaps in the request's arguments. The parent stays in the
 * loop, answering with the process id first and the wait status once the child is reaped.
 */
#include "support/TestServer.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "support/TestServerWire.h"

namespace TestServer {

namespace {

// A server nobody asked for this long ends; the next runner starts another.
constexpr int kIdleMs = 30000;

int childEnded[2] = {-1, -1};

// A signal can land between a failed call and its errno test, hence the save and restore. The pipe
// is non-blocking: when it is full the byte is dropped, which loses nothing because one unread
// byte already wakes poll.
void onChildEnded(int) {
    const int saved = errno;
    const char byte = 0;
    (void)!::write(childEnded[1], &byte, 1);
    errno = saved;
}

// Linux lists one entry per thread here, besides "." and "..". The -1 for an unreadable folder
// also differs from 1, so serve does not fork then either.
int threadCount() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks))
        count += entry->d_name[0] != '.';
    ::closedir(tasks);
    return count;
}

// The socket at `path`, replacing a stale one; `identity` its file's inode.
int listenOn(const char* path, ino_t& identity) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path)
        return -1;
    std::strcpy(address.sun_path, path);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::unlink(path);
    // bind refuses a path that already exists, so the unlink has to come first.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    struct stat file {};
    identity = ::stat(path, &file) == 0 ? file.st_ino : 0;
    return listener;
}

// In the child: everything of the server's own closed or undone, the request's world taken on.
void becomeTheRun(Request& request, int listener, const std::map<int, pid_t>& connections, int connection) {
    for (int stream = 0; stream < 3; ++stream) {
        ::dup2(request.descriptors[stream], stream);
        ::close(request.descriptors[stream]);
    }
    ::close(listener);
    ::close(childEnded[0]);
    ::close(childEnded[1]);
    // A copy left open here would keep another runner's connection from ending when the server
    // closes it.
    for (const auto& open : connections)
        ::close(open.first);
    ::close(connection);
    ::signal(SIGCHLD, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setpgid(0, 0);
    if (::chdir(request.folder.c_str()) != 0)
        ::_exit(127);
    // setenv rather than putenv: the C library owns its copies, so a test that sets a variable
    // again leaves no string behind for the leak check to report.
    ::clearenv();
    for (const std::string& variable : request.environment) {
        // Only the first '=' splits: "A=b=c" sets A to "b=c". Entries without a name or without
        // '=' are skipped.
        const size_t equals = variable.find('=');
        if (equals != std::string::npos && equals > 0)
            ::setenv(variable.substr(0, equals).c_str(), variable.c_str() + equals + 1, 1);
    }
}

}  // namespace

bool serve(const char* socketPath, std::vector<std::string>& arguments) {
    ino_t identity = 0;
    const int listener = listenOn(socketPath, identity);
    if (listener < 0 || ::pipe2(childEnded, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onChildEnded;
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    ::sigaction(SIGCHLD, &action, nullptr);

    std::map<int, pid_t> connections;  // a runner's connection, and its running child
    for (;;) {
        // Rebuilt on each pass because the map changes. Index 0 is the listener, 1 the pipe, and
        // connections start at 2, which the loop below relies on.
        std::vector<pollfd> watched{{listener, POLLIN, 0}, {childEnded[0], POLLIN, 0}};
        for (const auto& open : connections)
            watched.push_back({open.first, POLLIN, 0});
        // The idle limit counts only while no child is running; otherwise the wait has no end.
        const int ready = ::poll(watched.data(), watched.size(), connections.empty() ? kIdleMs : -1);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready == 0)
            break;
        if (watched[1].revents) {
            char drained[64];
            // Drained before reaping: a child that ends after this writes a new byte and wakes the
            // next poll. In the other order that byte could be swallowed and its child left
            // unreaped.
            while (::read(childEnded[0], drained, sizeof drained) > 0) {
            }
            int status = 0;
            // Several ends can merge into one signal, so this reaps until nothing is left.
            for (pid_t ended; (ended = ::waitpid(-1, &status, WNOHANG)) > 0;) {
                for (auto open = connections.begin(); open != connections.end(); ++open) {
                    if (open->second == ended) {
                        sendStatus(open->first, status);
                        ::close(open->first);
                        connections.erase(open);
                        break;
                    }
                }
            }
        }
        // A runner that hangs up while its child runs was ended (ctest's timeout): so is the child,
        // whose end is then reaped with nobody to tell.
        for (size_t i = 2; i < watched.size(); ++i) {
            // Looked up again since the reaping above may have erased it. New connections are
            // accepted only after this loop, so a closed number cannot yet mean another runner.
            const auto open = connections.find(watched[i].fd);
            // Anything readable counts as a hang-up, so a runner must send nothing after its
            // request. The second kill reaches a child that has not yet made its own group.
            if (!watched[i].revents || open == connections.end())
                continue;
            ::kill(-open->second, SIGKILL);
            ::kill(open->second, SIGKILL);
            ::close(open->first);
            connections.erase(open);
        }
        if (!watched[0].revents)
            continue;
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // One loop serves all runners, so a silent one may hold it for only five seconds per
        // receive.
        timeval patience{5, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        Request request;
        if (!receiveRequest(connection, request)) {
            ::close(connection);
            continue;
        }
        // fork copies only the calling thread; a lock held by another would stay locked in the
        // child.
        const pid_t child = threadCount() == 1 ? ::fork() : -1;
        if (child == 0) {
            becomeTheRun(request, listener, connections, connection);
            arguments = request.arguments;
            return true;
        }
        // Open copies here would keep a reader of the run's output from seeing its end.
        for (int descriptor : request.descriptors)
            ::close(descriptor);
        if (child < 0 || !sendStatus(connection, child)) {
            if (child < 0)
                sendStatus(connection, kFallBack);
            ::close(connection);
            continue;
        }
        // Reaping happens on a later pass, so the process id goes out before the status even if
        // the child has already ended.
        connections[connection] = child;
    }
    ::close(listener);
    // Another server may have taken the name meanwhile; its socket stays.
    struct stat file {};
    if (::stat(socketPath, &file) == 0 && file.st_ino == identity)
        ::unlink(socketPath);
    return false;
}

bool serveIfAsked(int& argc, char**& argv) {
    if (argc != 3 || std::strcmp(argv[1], "--serve-tests") != 0)
        return true;
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    if (!serve(argv[2], arguments))
        return false;
    // The pointers refer into the strings, so they are taken once the list is final; both are
    // static to outlive this call. The closing null is not counted in argc.
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    argc = int(arguments.size());
    argv = pointers.data();
    return true;
}

}  // namespace TestServer
