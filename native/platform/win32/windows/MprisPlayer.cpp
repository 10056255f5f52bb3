// In this order: the layer's TRUE and FALSE before GLib's macros of the same names, GLib's headers
// before Qt's keyword macros, which break them. The file compiles apart from the unity groups.
#include "win32/windows/MprisPlayer.h"

#include "win32/windows/Hook.h"

#include <gio/gio.h>
#include <unistd.h>

#include <QFile>

#include <atomic>
#include <cstring>
#include <utility>

// Outside any namespace, where the resource's registration lives.
static void registerMprisResources() { Q_INIT_RESOURCE(mpris); }

namespace Win32 {
namespace {

constexpr char kObjectPath[] = "/org/mpris/MediaPlayer2";
constexpr char kIdentity[] = "Tarsek Music";

std::atomic<MprisPlayer::Reporter> g_reporter{nullptr};
std::atomic<MprisPlayer::Raiser> g_raiser{nullptr};
// What the program last said of its playback.
enum Status : int { kPaused, kPlaying, kStopped };
std::atomic<int> g_status{kPaused};

const char* playbackStatus(int status) {
    return status == kPlaying ? "Playing" : status == kStopped ? "Stopped" : "Paused";
}

// Stopped, nothing is there to play: the page that played has gone (the crash page shows), and
// the play key would reach no player. The desktop then offers no Play that does nothing.
bool canPlay(int status) { return status != kStopped; }

// The key each method presses. The program's own key path only toggles, so Play and Pause press
// the play/pause key too, when it changes what plays.
DWORD keyOfMethod(const char* method) {
    static const struct {
        const char* method;
        DWORD key;
    } keys[] = {
        {"PlayPause", VK_MEDIA_PLAY_PAUSE}, {"Play", VK_MEDIA_PLAY_PAUSE}, {"Pause", VK_MEDIA_PLAY_PAUSE},
        {"Next", VK_MEDIA_NEXT_TRACK},      {"Previous", VK_MEDIA_PREV_TRACK}, {"Stop", VK_MEDIA_STOP},
    };
    for (const auto& entry : keys)
        if (std::strcmp(entry.method, method) == 0)
            return entry.key;
    return 0;
}

// Play while playing and Pause while not: pressing the toggle would do the opposite.
bool alreadySo(const char* method) {
    const bool playing = g_status.load() == kPlaying;
    return (playing && std::strcmp(method, "Play") == 0) || (!playing && std::strcmp(method, "Pause") == 0);
}

void callMethod(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                GDBusMethodInvocation* invocation, gpointer) {
    // GDBus answers methods the interfaces do not declare itself; every declared one but Raise is
    // a key.
    if (std::strcmp(method, "Raise") == 0) {
        if (const MprisPlayer::Raiser raiser = g_raiser.load())
            raiser();
    } else if (!alreadySo(method)) {
        const DWORD key = keyOfMethod(method);
        deliverKey(WM_KEYDOWN, key);
        deliverKey(WM_KEYUP, key);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* getProperty(GDBusConnection*, const char*, const char*, const char*, const char* property, GError** error,
                      gpointer) {
    static const struct {
        const char* property;
        bool value;
    } flags[] = {
        {"CanQuit", false}, {"CanRaise", true},   {"HasTrackList", false}, {"CanPause", true},
        {"CanGoNext", true}, {"CanGoPrevious", true}, {"CanControl", true},    {"CanSeek", false},
    };
    for (const auto& flag : flags)
        if (std::strcmp(flag.property, property) == 0)
            return g_variant_new_boolean(flag.value);
    if (std::strcmp(property, "CanPlay") == 0)
        return g_variant_new_boolean(canPlay(g_status.load()));
    if (std::strcmp(property, "Identity") == 0)
        return g_variant_new_string(kIdentity);
    if (std::strcmp(property, "PlaybackStatus") == 0)
        return g_variant_new_string(playbackStatus(g_status.load()));
    if (std::strcmp(property, "SupportedUriSchemes") == 0 || std::strcmp(property, "SupportedMimeTypes") == 0)
        return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property \"%s\"", property);
    return nullptr;
}

// Runs on a worker thread: finding the bus may mean starting one (GLib runs dbus-launch when no
// bus is named) and waiting for it, which must never hold up the thread that installs a hook.
void connectToBus(GTask* task, gpointer, gpointer, GCancellable* cancellable) {
    GError* error = nullptr;
    if (GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error))
        g_task_return_pointer(task, connection, g_object_unref);
    else
        g_task_return_error(task, error);
}

const GDBusInterfaceVTable kVTable = {callMethod, getProperty, nullptr, {}};

// The interfaces, read once from the layer's resources; kept for the process.
GDBusNodeInfo* introspection() {
    static GDBusNodeInfo* const node = [] {
        registerMprisResources();
        QFile file(QStringLiteral(":/win32/mpris/MediaPlayer2.xml"));
        const QByteArray xml = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return g_dbus_node_info_new_for_xml(xml.constData(), nullptr);
    }();
    return node;
}

}  // namespace

MprisPlayer& MprisPlayer::instance() {
    // Never destroyed: a GLib callback may still be queued for it when the program's statics go.
    static MprisPlayer* const player = new MprisPlayer;
    return *player;
}

std::string MprisPlayer::busName() {
    return "org.mpris.MediaPlayer2.tarsekmusic.instance" + std::to_string(getpid());
}

void MprisPlayer::setReporter(Reporter reporter) { g_reporter.store(reporter); }

void MprisPlayer::setRaiser(Raiser raiser) { g_raiser.store(raiser); }

void MprisPlayer::setPlaying(bool playing) { setStatus(playing ? kPlaying : kPaused); }

void MprisPlayer::setStopped() { setStatus(kStopped); }

void MprisPlayer::setStatus(int status) {
    if (g_status.exchange(status) != status)
        g_main_context_invoke(nullptr, &MprisPlayer::tellPlaybackStatusNow, nullptr);
}

gboolean MprisPlayer::tellPlaybackStatusNow(gpointer) {
    instance().tellPlaybackStatus();
    return G_SOURCE_REMOVE;
}

void MprisPlayer::tellPlaybackStatus() {
    // Changes back and forth before this ran need no word: only the status now counts.
    const int status = g_status.load();
    if (!m_registrations[1] || status == m_toldStatus)
        return;
    const bool canPlayChanged = canPlay(status) != canPlay(m_toldStatus);
    m_toldStatus = status;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", g_variant_new_string(playbackStatus(status)));
    if (canPlayChanged)
        g_variant_builder_add(&changed, "{sv}", "CanPlay", g_variant_new_boolean(canPlay(status)));
    g_dbus_connection_emit_signal(m_connection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged",
                                  g_variant_new("(sa{sv}@as)", "org.mpris.MediaPlayer2.Player", &changed,
                                                g_variant_new_strv(nullptr, 0)),
                                  nullptr);
}

void MprisPlayer::followHooks() { g_main_context_invoke(nullptr, &MprisPlayer::followHooksNow, nullptr); }

gboolean MprisPlayer::followHooksNow(gpointer) {
    MprisPlayer& player = instance();
    // Whoever runs this holds the default context: the replies and calls of the bus go there too.
    g_main_context_push_thread_default(nullptr);
    const bool wanted = installedHookCount() > 0;
    if (wanted && !player.m_running)
        player.start();
    else if (!wanted && player.m_running)
        player.stop();
    g_main_context_pop_thread_default(nullptr);
    return G_SOURCE_REMOVE;
}

void MprisPlayer::start() {
    m_running = true;
    m_reported = false;
    m_connecting = g_cancellable_new();
    GTask* task = g_task_new(nullptr, m_connecting, &MprisPlayer::busConnected, g_object_ref(m_connecting));
    g_task_run_in_thread(task, &connectToBus);
    g_object_unref(task);
}

void MprisPlayer::busConnected(GObject*, GAsyncResult* result, gpointer attempt) {
    MprisPlayer& player = instance();
    GError* error = nullptr;
    auto* connection = static_cast<GDBusConnection*>(g_task_propagate_pointer(G_TASK(result), &error));
    const bool current = attempt == player.m_connecting;
    g_object_unref(attempt);
    if (!current) {
        // A start that has been stopped since.
        if (connection)
            g_object_unref(connection);
        if (error)
            g_error_free(error);
        return;
    }
    g_clear_object(&player.m_connecting);
    if (!connection) {
        player.report(std::string("no session bus: ") + error->message);
        g_error_free(error);
        return;
    }
    player.serve(connection);
}

void MprisPlayer::serve(GDBusConnection* connection) {
    // The connection is the process's shared one: a bus that goes away must not end the program
    // (which GDBus would otherwise do for it).
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    m_connection = connection;
    // Whoever finds the player asks its status; changes from now on are told.
    m_toldStatus = g_status.load();
    // Exported before the name is asked for, so that whoever sees the name finds the player.
    GDBusNodeInfo* node = introspection();
    for (int i = 0; i < 2; ++i) {
        GError* error = nullptr;
        m_registrations[i] = node ? g_dbus_connection_register_object(connection, kObjectPath, node->interfaces[i],
                                                                     &kVTable, nullptr, nullptr, &error)
                                 : 0;
        if (!m_registrations[i]) {
            report(std::string("the player could not be exported: ") + (error ? error->message : "no interfaces"));
            if (error)
                g_error_free(error);
            return;
        }
    }
    m_ownerId = g_bus_own_name_on_connection(connection, busName().c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                            nullptr, &MprisPlayer::nameLost, nullptr, nullptr);
}

void MprisPlayer::nameLost(GDBusConnection*, const gchar*, gpointer) {
    // Not called once the name is given up (stop), so this start is still the current one.
    instance().report("the name " + busName() + " was refused or lost");
}

void MprisPlayer::stop() {
    m_running = false;
    if (m_connecting) {
        g_cancellable_cancel(m_connecting);
        g_clear_object(&m_connecting);
    }
    if (m_ownerId) {
        g_bus_unown_name(m_ownerId);
        m_ownerId = 0;
    }
    for (unsigned& registration : m_registrations) {
        if (registration)
            g_dbus_connection_unregister_object(m_connection, registration);
        registration = 0;
    }
    g_clear_object(&m_connection);
}

void MprisPlayer::report(const std::string& problem) {
    if (std::exchange(m_reported, true))
        return;
    if (const Reporter reporter = g_reporter.load())
        reporter(problem);
}

}  // namespace Win32
