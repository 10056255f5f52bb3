#pragma once
// A private PulseAudio server for the tests of the output on a real sound server: one null sink,
// the default, which the server suspends after a second of idleness, reached through a socket in a
// folder of its own. Playing through it takes PortAudio's default device, ALSA's "pulse" plugin
// and the server, as on a person's desktop. The process that makes it is pointed at it
// (PULSE_SERVER) before anything opens the sound system. The test can crash the server and start
// it again, as a sound server's update or crash does on a desktop.

#include <sys/types.h>

#include <string>
#include <vector>

class PulseServer {
public:
    // The sink's state ("RUNNING", "IDLE", "SUSPENDED"), and its streams' corked states, one
    // "yes"/"no" each, as the server tells them.
    struct State {
        std::string sink;
        std::vector<std::string> corked;
    };

    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // True once the server answers; otherwise what went wrong.
    bool up() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }
    State state() const;

    // Ends the server as a crash does (SIGKILL), and waits until it is gone.
    void crash();
    // Starts it again on the same socket, as a restart of the sound server does; false (and
    // problem() says why) when it does not answer.
    bool start();

private:
    std::string pactl(const std::string& arguments) const;

    std::string folder_;
    pid_t pid_ = -1;
    std::string problem_;
};
