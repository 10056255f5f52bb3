/*
 * Starts a test program as a child process, collects its output under a deadline and answers
 * questions about the lines it printed. runTestApp fills an AppRun, whose methods then search
 * those lines, mostly by prefix, and expectOrder builds on find to check a sequence. A run that
 * could not be started comes back without lines.
 */
#include "support/ChildProcessRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

extern char** environ;

bool AppRun::has(const std::string& line) const {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

int AppRun::find(const std::string& prefix, int from) const {
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return i;
    return -1;
}

int AppRun::count(const std::string& prefix, std::initializer_list<std::string> parts) const {
    int n = 0;
    for (const auto& l : lines) {
        if (l.rfind(prefix, 0) != 0) continue;
        bool all = true;
        for (const std::string& part : parts) all = all && l.find(part) != std::string::npos;
        n += all ? 1 : 0;
    }
    return n;
}

std::string AppRun::text() const {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// Reads the first line with the prefix, up to the next space: in "saved w=10 h=20" the key w gives
// "10". No space follows the last value, so the count is overlong and substr stops at the line's
// end, giving "20" for h.
std::string AppRun::field(const std::string& prefix, const std::string& key) const {
    const int at = find(prefix);
    if (at < 0) return std::string();
    const std::string& line = lines[at];
    const size_t start = line.find(key + "=");
    if (start == std::string::npos) return std::string();
    const size_t from = start + key.size() + 1;
    return line.substr(from, line.find(' ', from) - from);
}

void expectOrder(const AppRun& run, const std::vector<std::string>& prefixes) {
    int at = 0;
    for (const std::string& p : prefixes) {
        int i = run.find(p, at);
        ASSERT_GE(i, 0) << "missing, or out of order: \"" << p << "\"\n" << run.text();
        // The next search starts past this match, so two equal prefixes need two lines.
        at = i + 1;
    }
}

AppRun runTestApp(const std::vector<std::string>& args, const std::string& program, bool withErrors,
                  int deadlineSeconds) {
    AppRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (withErrors)
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Without this the parent would itself keep the pipe open, and the read below would never see
    // its end.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return run;
    }
    // Read until every process holding the pipe (browser and renderers) has ended, with a deadline
    // so a hang fails the test instead of blocking it.
    std::string buffer;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadlineSeconds);
    for (;;) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check above.
        if (poll(&p, 1, left) <= 0) continue;
        char chunk[4096];
        ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by SIGKILL, signal 9, gives 137, as a shell would report it.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    size_t start = 0;
    // Only text closed by a newline becomes a line; an unfinished last one is dropped.
    for (size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1)
        run.lines.push_back(buffer.substr(start, nl - start));
    return run;
}
