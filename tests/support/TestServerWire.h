#pragma once
// What the test runner (TestRunner.cpp) and a test program serving its tests (TestServer.cpp) say
// to each other over a local stream socket. A request is one message: the run's standard input,
// output and error as passed descriptors, and a body of zero-terminated strings: the working folder,
// the number of arguments, the arguments (the program first), then the environment, one "NAME=value"
// each. The server answers twice, four bytes each time: once the child runs, its process id (or
// kFallBack when it cannot fork a clean child, and the runner starts the program itself), then the
// child's wait status.
// Thread: any; each call blocks on its socket.

#include <cstdint>
#include <string>
#include <vector>

namespace TestServer {

struct Request {
    std::string folder;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    int descriptors[3] = {-1, -1, -1};
};

constexpr int32_t kFallBack = -1;

// The socket a server of `program` listens on, in an owner-only folder of the temporary folder; it
// names the program's file and its modification, so a rebuilt program gets a server of its own,
// and the sanitizers' and loader's variables, so a run under other options does too.
std::string socketPath(const std::string& program);

bool sendRequest(int socket, const Request& request);
// False on a short or malformed message; descriptors that arrived are closed then.
bool receiveRequest(int socket, Request& request);
bool sendStatus(int socket, int32_t status);
bool receiveStatus(int socket, int32_t& status);

}  // namespace TestServer
