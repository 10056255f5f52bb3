#pragma once
// The request layer's tests against the stand-in service: one stand-in on a free loopback port
// and the engine's browser-side threads in this process, every service host mapped to the
// stand-in and its test authority trusted. Engine time is manual, so a retry's wait passes only
// when a test moves it. Requests are started on TID_FILE, as an engine thread of the program
// would start them; the stand-in is asked what it received over HTTPS of its own.
// Thread: the test's main thread, except where said.

#include <functional>
#include <string>
#include <vector>

#include "app/CustomSchemeHandlerFactory.h"

namespace NetTest {

// A test program that links this fixture has the stand-in and the engine started once, before its
// first test, and shut down after its last (a GoogleTest environment the fixture registers).

// The program's custom scheme handlers ("credentials", "fenx", "lyrics", "reqsign") registered
// with the engine while it lives, as the browser process registers them at start.
class RegisteredSchemes {
public:
    RegisteredSchemes();
    ~RegisteredSchemes();
    RegisteredSchemes(const RegisteredSchemes&) = delete;
    RegisteredSchemes& operator=(const RegisteredSchemes&) = delete;

private:
    CefRefPtr<Vorlyn::CustomSchemeHandlerFactory> m_factory;
};

// The body of the stand-in's answer to GET `path`, or "(no answer: <why>)".
std::string standinGet(const std::string& path);
// The body of the stand-in's answer to POST `body` (JSON) to `path`, or "(no answer: <why>)".
std::string standinPost(const std::string& path, const std::string& body);
// How many requests the scripted answer `name` has had.
int standinHits(const std::string& name);
// Scripts the stand-in's answers to the requests an endpoint names `name` (its hits start again
// from 0): each answer "<status>[@<delay ms>][:<body>]", each header "<name>:<value>" sent with
// every answer. False when the stand-in did not keep it.
bool standinScript(const std::string& name, const std::vector<std::string>& answers,
                   const std::vector<std::string>& headers = {});
// The loopback port nothing listens on, for refused connections.
int closedPort();

// Runs `work` on the engine thread `thread` and waits for it to have run (deadline kWaitMs).
bool runOn(int thread, const std::function<void()>& work);
// Moves engine time by `ms` and waits until what came due on TID_IO and TID_FILE has run.
bool advanceEngineTime(int ms);

}  // namespace NetTest
