#pragma once
// What the benches that run the program share: a throw-away profile in the environment (children
// inherit it), starting a program with or without its standard output, reading that output for a
// line, waiting for its end (for ever, or until a deadline, after which it is ended with everything
// it started), ending it as a second start with --killAll does, looking for (or waiting for) a record in a log file, and starting the stand-in
// service.
// All on the bench's main thread.

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// Points home, settings, data and runtime folders into `home`, which the caller removes.
inline void useThrowAwayProfile(const std::string& home) {
    const std::string runtime = home + "/run";
    mkdir(runtime.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("TMPDIR", runtime.c_str(), 1);
}

// The browser's live log file in the profile of `home`.
inline std::string browserLogIn(const std::string& home) {
    return home + "/.local/share/Tarsek Music/Logs/TarsekMusic-browser.log";
}

struct Child {
    pid_t pid = -1;
    int output = -1;  // read end of its standard output when captured, or -1
    bool ownGroup = false;  // it leads a process group of its own
};

// With `ownGroup` the child leads a process group of its own, which endChild ends whole: the program
// with the web engine's processes it started.
inline Child spawnChild(const std::string& program, const std::vector<std::string>& arguments,
                        bool captureOutput = false, bool ownGroup = false) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int pipeEnds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (captureOutput && pipe(pipeEnds) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    Child child;
    child.ownGroup = ownGroup;
    if (posix_spawn(&child.pid, program.c_str(), &actions, &attributes, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (pipeEnds[1] >= 0)
        close(pipeEnds[1]);
    child.output = pipeEnds[0];
    return child;
}

// The exit code of the child, or -1 when it was not started or did not exit normally.
inline int waitForExit(pid_t pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// As waitForExit, but only until `deadline`: false (the child left running) when it had not ended
// by then. Sleeps on the child's process descriptor, which becomes readable at its end.
inline bool waitForExitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline, int& exitCode) {
    exitCode = -1;
    if (pid < 0)
        return true;
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // Without a process descriptor (an old kernel), a short sleep stands in for it.
        pollfd readable{process, POLLIN, 0};
        poll(&readable, process >= 0 ? 1 : 0, process >= 0 ? int(left.count()) : 50);
    }
    if (process >= 0)
        close(process);
    if (ended == 0)
        return false;
    if (ended == pid && WIFEXITED(status))
        exitCode = WEXITSTATUS(status);
    return true;
}

// Ends the child (with its process group when it leads one) by a kill, and reaps it.
inline void endChild(Child& child) {
    if (child.pid < 0)
        return;
    kill(child.ownGroup ? -child.pid : child.pid, SIGKILL);
    waitForExit(child.pid);
    child.pid = -1;
}

// Ends `child`, a running `program`, as a person's second start with --killAll does, waiting at most
// `limit` for that start and for the child; whichever has not ended by then is killed with what it
// started. Why the end was not in order (each with 0), or empty.
inline std::string endWithKillAll(const std::string& program, Child& child, std::chrono::seconds limit) {
    Child killer = spawnChild(program, {"--killAll"}, false, true);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int killerCode = -1;
    int childCode = -1;
    const bool killerEnded = waitForExitUntil(killer.pid, deadline, killerCode);
    const bool childEnded = waitForExitUntil(child.pid, deadline, childCode);
    if (!killerEnded)
        endChild(killer);
    if (!childEnded)
        endChild(child);
    const std::string within = std::to_string(limit.count()) + " s";
    if (!killerEnded)
        return "the second start with --killAll did not end within " + within;
    if (killerCode != 0)
        return "the second start with --killAll exited with " + std::to_string(killerCode);
    if (!childEnded)
        return "tarsek-music did not end within " + within + " of --killAll";
    if (childCode != 0)
        return "tarsek-music exited with " + std::to_string(childCode);
    return std::string();
}

// Waits until the file at `path` (which may not exist yet, and may be made anew) holds `text`, or
// `deadline` passes; true when found. Reads only what was appended since
// its last look, and sleeps on the folder's change notices in between, so that the waiting does
// not load the machine it measures.
inline bool waitForFileText(const std::string& path, const std::string& text,
                            std::chrono::steady_clock::time_point deadline) {
    const int notices = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    const std::string folder = path.substr(0, path.rfind('/'));
    const bool watched =
        notices >= 0 && inotify_add_watch(notices, folder.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE) >= 0;
    std::string seen;  // the end of what was read, as long as `text` less one byte
    off_t offset = 0;
    ino_t file = 0;
    bool found = false;
    while (!found && std::chrono::steady_clock::now() < deadline) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (fd >= 0 && fstat(fd, &status) == 0) {
            if (status.st_ino != file || status.st_size < offset) {  // a new file
                file = status.st_ino;
                offset = 0;
                seen.clear();
            }
            char buffer[65536];
            ssize_t got = 0;
            while (!found && (got = pread(fd, buffer, sizeof buffer, offset)) > 0) {
                offset += got;
                seen.append(buffer, static_cast<size_t>(got));
                found = seen.find(text) != std::string::npos;
                if (seen.size() >= text.size())
                    seen.erase(0, seen.size() - (text.size() - 1));
            }
        }
        if (fd >= 0)
            close(fd);
        if (found)
            break;
        // Without notices (no folder yet), a short sleep stands in for them.
        pollfd readable{notices, POLLIN, 0};
        poll(&readable, watched ? 1 : 0, watched ? 100 : 5);
        char events[4096];
        while (watched && read(notices, events, sizeof events) > 0) {
        }
    }
    if (notices >= 0)
        close(notices);
    return found;
}

inline bool fileContains(const std::string& path, const std::string& text) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str().find(text) != std::string::npos;
}

// Reads the child's output until a line beginning with `text` (true, with the line in `line`), its
// end, or the time limit.
inline bool readUntil(Child& child, const std::string& text, std::chrono::seconds limit, std::string* line = nullptr) {
    std::string buffer;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd readable{child.output, POLLIN, 0};
        if (poll(&readable, 1, 100) <= 0)
            continue;
        char bytes[4096];
        const ssize_t n = read(child.output, bytes, sizeof(bytes));
        if (n <= 0)
            return false;
        buffer.append(bytes, size_t(n));
        for (size_t end; (end = buffer.find('\n')) != std::string::npos; buffer.erase(0, end + 1)) {
            if (buffer.compare(0, text.size(), text) == 0) {
                if (line)
                    *line = buffer.substr(0, end);
                return true;
            }
        }
    }
    return false;
}

// Starts the stand-in service `program` with `options` and waits (at most `limit`) for the port it
// listens on; its later output is read away on a thread of its own, since a full pipe would stall
// it. `switches` gets the engine switches that map every service host to it and trust the test
// authority of `certs`. A child with pid -1 when it did not start.
inline Child startStandin(const std::string& program, const std::string& certs, std::chrono::seconds limit,
                          std::vector<std::string>& switches, const std::vector<std::string>& options = {}) {
    Child standin = spawnChild(program, options, true);
    std::string portLine;
    if (!readUntil(standin, "port ", limit, &portLine)) {
        if (standin.pid > 0)
            kill(standin.pid, SIGTERM);
        waitForExit(standin.pid);
        return Child{};
    }
    std::thread([fd = standin.output] {
        char bytes[4096];
        while (read(fd, bytes, sizeof(bytes)) > 0) {
        }
    }).detach();
    switches = {"--host-resolver-rules=MAP * 127.0.0.1:" + portLine.substr(5), "--extra-ca-file=" + certs + "/ca.pem"};
    return standin;
}
