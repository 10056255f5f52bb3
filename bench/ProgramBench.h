#pragma once
// What the benches that run the program share: a throw-away profile in the environment (children
// inherit it), starting a program with or without its standard output, waiting for its end, and
// looking for a record in a log file. All on the bench's main thread.

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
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
};

inline Child spawnChild(const std::string& program, const std::vector<std::string>& arguments,
                        bool captureOutput = false) {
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
    Child child;
    if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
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

inline bool fileContains(const std::string& path, const std::string& text) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str().find(text) != std::string::npos;
}
