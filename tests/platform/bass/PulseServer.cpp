/*
 * Runs a pulseaudio process with a generated configuration in a temporary folder and reads its
 * state back through the pactl command. The constructor sets PULSE_SERVER before start(), because
 * pactl, and so state(), finds the server through that variable. start() spawns the process and
 * waits until state() sees the sink; crash() kills and reaps it, after which start() can run again
 * with the same folder and socket. A failure is kept in problem_, which a successful start()
 * clears.
 */
#include "PulseServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "BassTestSupport.h"

extern char** environ;

namespace {

// Written into the configuration and looked for by state(), so both must use the same name.
constexpr const char* kSink = "tarsek_test";

}  // namespace

PulseServer::PulseServer() {
    char folder[] = "/tmp/tarsek-pulse-XXXXXX";
    if (!mkdtemp(folder)) {
        problem_ = "no folder for the server";
        return;
    }
    folder_ = folder;
    const std::string socket = folder_ + "/native";
    std::ofstream(folder_ + "/server.pa") << "load-module module-null-sink sink_name=" << kSink << "\n"
                                           << "set-default-sink " << kSink << "\n"
                                           << "load-module module-native-protocol-unix socket=" << socket
                                           << " auth-anonymous=1\n"
                                           << "load-module module-suspend-on-idle timeout=1\n";
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    start();
}

bool PulseServer::start() {
    // The server's own state stays in its folder, whoever runs the test.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // rfind(prefix, 0) is 0 only when the entry begins with the prefix. "HOME=/root" gives 0
        // and is left out; "PATH=/bin" gives npos three times and is kept. The constructor's
        // PULSE_SERVER is left out too.
        if (entry.rfind("HOME=", 0) && entry.rfind("XDG_RUNTIME_DIR=", 0) && entry.rfind("PULSE_", 0))
            environment.push_back(entry);
    }
    environment.push_back("HOME=" + folder_);
    environment.push_back("XDG_RUNTIME_DIR=" + folder_);
    environment.push_back("PULSE_RUNTIME_PATH=" + folder_ + "/runtime");
    environment.push_back("PULSE_STATE_PATH=" + folder_ + "/state");
    std::vector<char*> envp;
    // The pointers lead into the strings, so the vector must not change from here until the spawn.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string config = folder_ + "/server.pa";
    std::vector<std::string> arguments = {"pulseaudio", "-n", "-F", config, "--daemonize=no", "--exit-idle-time=-1",
                                          "--use-pid-file=no", "--disallow-exit", "--log-target=stderr"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Appending keeps the log of an earlier start in the same file.
    posix_spawn_file_actions_addopen(&actions, 2, (folder_ + "/server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int spawned = posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // A failed spawn may leave any value in pid_, and the destructor signals a positive one.
        pid_ = -1;
        problem_ = "pulseaudio does not start (is it installed?)";
        return false;
    }
    // A running process is not enough: the sink appears only once the configuration has been read.
    // On a time-out pid_ stays set, so the destructor still ends the process.
    if (!BassTest::waitUntil([&] { return !state().sink.empty(); })) {
        std::ifstream log(folder_ + "/server.log");
        problem_ = "the server does not answer: " + std::string(std::istreambuf_iterator<char>(log), {});
        return false;
    }
    problem_.clear();
    return true;
}

void PulseServer::crash() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

PulseServer::~PulseServer() {
    unsetenv("PULSE_SERVER");
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::string PulseServer::pactl(const std::string& arguments) const {
    std::string out;
    FILE* pipe = popen(("pactl " + arguments + " 2>/dev/null").c_str(), "r");
    // A command that fails to start gives an empty text, which state() reports as no sink.
    if (!pipe) return out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

PulseServer::State PulseServer::state() const {
    State state;
    std::istringstream sinks(pactl("list short sinks"));
    for (std::string line; std::getline(sinks, line);) {
        std::istringstream fields(line);
        std::string id, name, word;
        fields >> id >> name;
        // The last word of the line is the state: "0 tarsek_test module-null-sink.c s16le 2ch
        // 44100Hz IDLE" gives IDLE.
        if (name != kSink) continue;
        while (fields >> word) state.sink = word;
    }
    std::istringstream inputs(pactl("list sink-inputs"));
    for (std::string line; std::getline(inputs, line);) {
        const size_t at = line.find("Corked: ");
        // "Corked: " is 8 characters long, so "Corked: no" leaves "no".
        if (at != std::string::npos) state.corked.push_back(line.substr(at + 8));
    }
    return state;
}
