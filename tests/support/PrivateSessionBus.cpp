/*
 * Each wait here turns GLib's default main context through runMainContextUntil: GDBus callbacks
 * dispatched by that loop set a flag or add to a list, and the caller's predicate reads it between
 * iterations. The constructor brings the daemon up and then opens the connection that the other
 * methods work through, so they need up() to be true. call() makes one request and turns its
 * outcome into text, and hasOwner and takeName only compare that text. Signals that listen
 * subscribes to collect in m_signals, which waitForSignals watches.
 */
#include "support/PrivateSessionBus.h"

#include <gio/gio.h>
#include <stdlib.h>

#include <utility>

namespace Vorlyn::Fixture {
namespace {

constexpr int kCallTimeoutMs = 10000;

// Frees `error`. An error sent by the other side gives its D-Bus name; a local one, such as a
// timeout, has no such name and gives its message instead.
std::string takeError(GError* error) {
    if (!error)
        return "no error";
    gchar* remote = g_dbus_error_get_remote_error(error);
    std::string text = remote ? remote : error->message;
    g_free(remote);
    g_error_free(error);
    return text;
}

// GTestDBus clears the display and the runtime folder when it brings its bus up and down, so that
// nothing of the user's session is used; the program a test starts still needs both.
class KeptEnvironment {
public:
    KeptEnvironment() {
        for (const char* name : kNames)
            if (const char* value = getenv(name))
                m_values.emplace_back(name, value);
    }
    // Puts back only what was set at construction; a variable that was unset then is left as
    // GTestDBus leaves it.
    ~KeptEnvironment() {
        for (const auto& [name, value] : m_values)
            setenv(name, value.c_str(), 1);
    }

private:
    static constexpr const char* kNames[] = {"DISPLAY", "XDG_RUNTIME_DIR"};
    std::vector<std::pair<const char*, std::string>> m_values;
};

}  // namespace

bool runMainContextUntil(const std::function<bool()>& done, int ms) {
    bool late = false;
    // The iteration below blocks until some source is ready, so this timer is also what wakes it
    // at the deadline.
    const guint timer = g_timeout_add(
        ms, [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &late);
    while (!done() && !late)
        g_main_context_iteration(nullptr, TRUE);
    // A timer that fired has removed itself already; one that has not must go now, since it points
    // at the local `late`.
    if (!late)
        g_source_remove(timer);
    // Asked once more, so a condition met in the same iteration as the deadline still counts.
    // `done` can therefore run again after it has held.
    return done();
}

PrivateSessionBus::PrivateSessionBus() {
    m_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    {
        const KeptEnvironment kept;
        g_test_dbus_up(m_bus);
    }
    const gchar* address = g_test_dbus_get_bus_address(m_bus);
    if (!address) {
        m_problem = "no dbus-daemon could be started";
        return;
    }
    GError* error = nullptr;
    // A connection of its own rather than GLib's shared one. The message-bus flag makes it
    // register with the daemon, which gives it the unique name that later calls need.
    m_connection = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!m_connection)
        m_problem = "no connection to the test's bus: " + takeError(error);
    else
        g_dbus_connection_set_exit_on_close(m_connection, FALSE);
}

PrivateSessionBus::~PrivateSessionBus() {
    for (unsigned subscription : m_subscriptions)
        g_dbus_connection_signal_unsubscribe(m_connection, subscription);
    if (m_connection) {
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    const KeptEnvironment kept;
    g_test_dbus_down(m_bus);
    g_object_unref(m_bus);
}

// m_connection stays, so up() remains true afterwards while calls report errors.
void PrivateSessionBus::killDaemon() { g_test_dbus_stop(m_bus); }

std::string PrivateSessionBus::call(const std::string& name, const std::string& path, const std::string& method,
                                    const std::string& arguments) {
    // The last dot parts interface from member: "org.freedesktop.DBus.GetId" gives
    // "org.freedesktop.DBus" and "GetId".
    const size_t dot = method.rfind('.');
    GVariant* parameters = nullptr;
    if (!arguments.empty()) {
        parameters = g_variant_parse(nullptr, arguments.c_str(), nullptr, nullptr, nullptr);
        if (!parameters)
            return "error unparsable arguments " + arguments;
    }
    struct Answer {
        bool done = false;
        std::string text;
    } answer;
    g_dbus_connection_call(
        m_connection, name.c_str(), path.c_str(), method.substr(0, dot).c_str(), method.substr(dot + 1).c_str(),
        parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
        [](GObject* connection, GAsyncResult* result, gpointer data) {
            auto* answer = static_cast<Answer*>(data);
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error);
            if (reply) {
                // Without type annotations, so a uint32 1 prints as "(1,)" and not "(uint32 1,)";
                // takeName compares with that form.
                gchar* text = g_variant_print(reply, FALSE);
                answer->text = text;
                g_free(text);
                g_variant_unref(reply);
            } else {
                answer->text = "error " + takeError(error);
            }
            answer->done = true;
        },
        &answer);
    // The call's own timeout answers it; the deadline here only keeps a lost answer from hanging.
    if (!runMainContextUntil([&] { return answer.done; }, 2 * kCallTimeoutMs))
        return "error no answer";
    return answer.text;
}

// An error text differs from "(true,)" too, so a failed call reads as no owner.
bool PrivateSessionBus::hasOwner(const std::string& name) {
    return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                "('" + name + "',)") == "(true,)";
}

bool PrivateSessionBus::takeName(const std::string& name) {
    // 4: do not queue; 1 is the answer of a primary owner.
    return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.RequestName",
                "('" + name + "', uint32 4)") == "(1,)";
}

std::vector<std::string> PrivateSessionBus::waitForNames(const std::string& prefix, int ms) {
    // Starts true so that the first check lists the names at once, without waiting for a signal.
    bool changed = true;
    const guint subscription = g_dbus_connection_signal_subscribe(
        m_connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer flag) {
            *static_cast<bool*>(flag) = true;
        },
        &changed, nullptr);
    std::vector<std::string> names;
    runMainContextUntil(
        [&] {
            if (!changed)
                return false;
            // Asked again after each change, so a name that came before the subscription counts too.
            changed = false;
            GVariant* reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus", "ListNames", nullptr,
                                                          G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
                                                          kCallTimeoutMs, nullptr, nullptr);
            // A failed listing is tried again only after another owner change.
            if (!reply)
                return false;
            GVariantIter* iterator = nullptr;
            g_variant_get(reply, "(as)", &iterator);
            const gchar* name = nullptr;
            // "&s" lends a pointer into the reply, so each match is copied before the reply is
            // released. rfind at position 0 tests for the prefix, and an empty prefix matches
            // every name.
            while (g_variant_iter_next(iterator, "&s", &name))
                if (std::string(name).rfind(prefix, 0) == 0)
                    names.emplace_back(name);
            g_variant_iter_free(iterator);
            g_variant_unref(reply);
            return !names.empty();
        },
        ms);
    // The callback writes to the local `changed`, so the subscription must not outlive this call.
    g_dbus_connection_signal_unsubscribe(m_connection, subscription);
    return names;
}

void PrivateSessionBus::listen(const std::string& path, const std::string& signal) {
    const size_t dot = signal.rfind('.');
    // No sender is given, so signals from anyone match. The callback keeps the address of
    // m_signals, which all subscriptions share.
    m_subscriptions.push_back(g_dbus_connection_signal_subscribe(
        m_connection, nullptr, signal.substr(0, dot).c_str(), signal.substr(dot + 1).c_str(), path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* arguments,
           gpointer heard) {
            gchar* text = g_variant_print(arguments, FALSE);
            static_cast<std::vector<std::string>*>(heard)->emplace_back(text);
            g_free(text);
        },
        &m_signals, nullptr));
    // The subscription asks the bus for the signals without waiting; the bus answers a connection's
    // messages in order, so once this answer is in, the bus sends every later signal.
    call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId");
}

// `count` is a total since the first listen, as nothing is cleared: with 2 recorded, waiting for
// one more means asking for 3. At the deadline the shorter list is returned.
std::vector<std::string> PrivateSessionBus::waitForSignals(size_t count, int ms) {
    runMainContextUntil([&] { return m_signals.size() >= count; }, ms);
    return m_signals;
}

}  // namespace Vorlyn::Fixture
