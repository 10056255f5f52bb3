#pragma once
// A D-Bus session bus of the test's own: a dbus-daemon started for it (GLib's GTestDBus) and named
// in the process's DBUS_SESSION_BUS_ADDRESS, so the process and the children it starts find it as
// their session bus; and a connection to it of the test's own, as a desktop's media-key service
// has one. The bus goes down with the object.
// Thread: the test's main thread. Every wait runs GLib's default main context (where the Windows
// layer's player answers in this process) and has a deadline.

#include <functional>
#include <string>
#include <vector>

using GDBusConnection = struct _GDBusConnection;
using GTestDBus = struct _GTestDBus;

namespace Vorlyn::Fixture {

// Runs GLib's default main context until `done` holds or `ms` have passed; `done` then.
bool runMainContextUntil(const std::function<bool()>& done, int ms = 10000);

class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // False when the bus or the connection could not be had; `problem()` says why.
    bool up() const { return m_connection != nullptr; }
    const std::string& problem() const { return m_problem; }

    // Ends the bus daemon as a crash of it would, leaving everyone's connections to find it gone.
    void killDaemon();

    // Calls `method` ("<interface>.<member>") of the object `path` of `name`, with no arguments
    // or `arguments` (GVariant text of a tuple, "('a', 1)"), and waits for the answer: the answer's
    // GVariant text, or "error <D-Bus error name>" (also when no answer came in time).
    std::string call(const std::string& name, const std::string& path, const std::string& method,
                     const std::string& arguments = "");
    // Whether `name` has an owner now, as the bus says.
    bool hasOwner(const std::string& name);
    // Takes `name` for the test's connection; false when the bus refuses it.
    bool takeName(const std::string& name);
    // The names on the bus that begin with `prefix`, waiting up to `ms` for at least one.
    std::vector<std::string> waitForNames(const std::string& prefix, int ms = 30000);

    // From now on records each signal `signal` ("<interface>.<member>") that anyone sends from the
    // object `path`, as its arguments' GVariant text, in the order the bus delivers them.
    void listen(const std::string& path, const std::string& signal);
    // What was recorded, waiting up to `ms` until there are at least `count`.
    std::vector<std::string> waitForSignals(size_t count, int ms = 10000);

private:
    GTestDBus* m_bus = nullptr;
    GDBusConnection* m_connection = nullptr;
    std::string m_problem;
    std::vector<unsigned> m_subscriptions;
    std::vector<std::string> m_signals;
};

}  // namespace Vorlyn::Fixture
