#pragma once
// A test program that serves its own tests. Each GoogleTest program runs one test per process, and
// with the sanitizers a process takes about half a second to start (loading, the sanitizers'
// set-up of every instrumented global, static construction): over a thousand tests, most of the
// test command's time. Started once by the test runner (TestRunner.cpp) with "--serve-tests
// <socket>", the program waits on that socket before GoogleTest or any test runs, and forks a child
// per request: the child starts from exactly the state of a new process at main(), then takes the
// request's working folder, environment, standard streams and arguments and runs as the program
// would have. A child is in a process group of its own; when its runner goes (ctest's timeout),
// the group is killed. The stand-in service, which many tests start, serves its starts the same way
// (support/StandinStart.h).
// Thread: the main thread, before any other thread exists; a server that finds another thread
// refuses to fork and the runner starts the program itself.

#include <string>
#include <vector>

namespace TestServer {

// Serves requests on `socketPath` until none came for a while; false then. True in a forked
// child, with `arguments` the request's program arguments (the program first).
bool serve(const char* socketPath, std::vector<std::string>& arguments);

// A program's entry into serving: with "--serve-tests <socket>" as its whole command line it serves,
// and in each forked child gives back the request's arguments in `argc` and `argv` (kept for the
// life of the process); false once the server has ended, when the program returns 0. Any other
// command line is left as it is.
bool serveIfAsked(int& argc, char**& argv);

}  // namespace TestServer
