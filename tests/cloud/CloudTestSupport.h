#pragma once
// What the cloud library's tests share: the files the test build made, the audio library set up
// on its null output, a private home whose Data folder holds the fingerprint SDK's user for the
// life of the test program, the cloud metrics and log events a test watches, and a task poster
// that runs at once what is posted without a wait and holds what is posted with one until the
// test lets it go.
// Thread: the catchers and the poster take from any thread; the test reads.

#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Util/src/Logging.h"
#include "Util/src/OpEvent.h"
#include "cloud/TaskPoster.h"

namespace CloudTest {

// The path of a file the test build made.
std::string fixture(const std::string& name);
// The SHA-256 of a file, in lower-case hexadecimal.
std::string sha256Of(const std::string& path);

// Once per program: the audio library initialised (null output, plug-ins loaded), and a private
// home with the per-user folders, so that the fingerprint SDK keeps its user in its Data folder.
void setUpProgram();

// Waits for `done` with the deadline of the tests, asking every few milliseconds.
bool waitFor(const std::function<bool()>& done);

// The cloud metrics reported while it lives, each "<platformName> <pageType>".
class Metrics {
public:
    Metrics();
    ~Metrics();
    Metrics(const Metrics&) = delete;
    Metrics& operator=(const Metrics&) = delete;
    std::vector<std::string> all();
    size_t count(const std::string& metric);

private:
    std::mutex m_mutex;
    std::vector<std::string> m_metrics;
};

// The log events of one component while it lives.
class Events {
public:
    explicit Events(const QString& component);
    ~Events();
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;
    std::vector<Vorlyn::Logging::OpEvent> named(const QString& name);
    size_t count(const QString& name) { return named(name).size(); }
    // The events' names in order.
    std::vector<std::string> names();

private:
    std::mutex m_mutex;
    std::vector<Vorlyn::Logging::OpEvent> m_events;
    QMetaObject::Connection m_connection;
};

// The poster a matcher or uploader under test gets: tasks without a wait go to their engine
// thread at once; tasks with one are held, with their wait, until releaseHeld posts them.
class HeldTasks {
public:
    Vorlyn::Wendax::TaskPoster poster();
    // The waits of the tasks posted with one, in posting order.
    std::vector<int64_t> delays();
    // Posts the held tasks now; how many there were.
    size_t releaseHeld();

private:
    struct Held {
        CefThreadId thread;
        CefRefPtr<CefTask> task;
    };
    std::mutex m_mutex;
    std::vector<int64_t> m_delays;
    std::vector<Held> m_held;
};

}  // namespace CloudTest
