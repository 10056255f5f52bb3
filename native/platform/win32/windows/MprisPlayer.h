#pragma once
// The keyboard's media keys as a Linux desktop hands them out: not as keystrokes, but as calls of
// the MPRIS player interface ("org.mpris.MediaPlayer2" on the session bus). While at least one
// low-level keyboard hook is installed (Hook.h), the process is a player named busName() with the
// object "/org/mpris/MediaPlayer2", and each of the player's PlayPause, Play, Pause, Next,
// Previous and Stop reaches every hook as the press and release of its media key, on the thread
// that runs GLib's default main context (the program's UI thread, a test's main thread), where
// the system would call a hook.
// The keys only toggle, so the player acts on what the program tells it (setPlaying): Play is the
// play/pause key only while nothing plays and Pause only while something does, and PlaybackStatus
// says "Playing", "Paused" or "Stopped", each change also as the bus's PropertiesChanged. While
// "Stopped" (the page that played has gone) CanPlay is false, so the desktop offers no Play that
// would reach nobody; a Play that comes anyway still presses the key, for a page loaded again
// that has not yet said whether it plays. What plays and where, it cannot say, so it has no
// Metadata or Position. Raise is handed to the raiser
// (setRaiser), which brings the program's window forward; the player cannot quit the program.
// Without a session bus, or with its name refused or lost, the reporter is told once while hooks
// stay installed; the hooks go on hearing keys delivered otherwise (testing/ScriptedUser.h).
// Thread: any. The bus is touched only by the holder of GLib's default main context, and nothing
// here waits for it, apart from the release of the name when the last hook goes (GDBus asks the
// bus for it and waits, so that the next installation does not find its own name still taken).

#include <string>

// GLib's types, named as GLib names them, so that including this header does not bring GLib's
// headers next to Qt's (whose keyword macros break them).
using GAsyncResult = struct _GAsyncResult;
using GCancellable = struct _GCancellable;
using GDBusConnection = struct _GDBusConnection;
using GObject = struct _GObject;

namespace Win32 {

class MprisPlayer {
public:
    // Told of what keeps the media keys from the bus: "no session bus: <why>", "the player could
    // not be exported: <why>", "the name <name> was refused or lost" (also when the bus goes away).
    // Called on the thread of GLib's default main context.
    using Reporter = void (*)(const std::string& problem);

    static MprisPlayer& instance();

    MprisPlayer(const MprisPlayer&) = delete;
    MprisPlayer& operator=(const MprisPlayer&) = delete;

    // The process's player name: "org.mpris.MediaPlayer2.tarsekmusic.instance<pid>", so that a
    // second program on the same bus keeps its own.
    static std::string busName();
    // Who is told of the problems from now on; null tells nobody.
    static void setReporter(Reporter reporter);

    // Asked to bring the program's window to the front; called on the thread of GLib's default main
    // context.
    using Raiser = void (*)();
    // Who raises the window from now on; null: Raise does nothing.
    static void setRaiser(Raiser raiser);
    // Whether the program plays now (nothing plays until it says so). Any thread; the bus hears a
    // change when the thread of GLib's default main context next runs, or at once when the caller
    // can hold the context.
    static void setPlaying(bool playing);
    // Nothing is there to play (what played has gone with the process that played it): "Stopped"
    // until the program next says whether it plays. Any thread, as setPlaying.
    static void setStopped();

    // Called after a hook was installed or removed: the player starts with the first hook and goes
    // with the last. Runs at once when the caller can hold GLib's default main context, else when
    // the context's thread next runs; either way it brings the player in line with the hooks
    // installed at that moment.
    void followHooks();

private:
    MprisPlayer() = default;
    ~MprisPlayer() = default;

    void start();
    void stop();
    void serve(GDBusConnection* connection);
    void report(const std::string& problem);

    static void setStatus(int status);
    // Tells the bus the playback status, when it changed since the bus last heard it.
    void tellPlaybackStatus();

    static int followHooksNow(void*);
    static int tellPlaybackStatusNow(void*);
    static void busConnected(GObject*, GAsyncResult* result, void* attempt);
    static void nameLost(GDBusConnection*, const char*, void*);

    // Touched only by the holder of GLib's default main context.
    bool m_running = false;                    // started with the hooks and not stopped since
    bool m_reported = false;                   // a problem of this start was told
    GCancellable* m_connecting = nullptr;      // the connection being made
    GDBusConnection* m_connection = nullptr;   // held while the objects are exported
    unsigned m_registrations[2] = {0, 0};      // the two interfaces' exports
    unsigned m_ownerId = 0;                    // the name's ownership
    int m_toldStatus = 0;                      // the playback status the bus last heard (0: "Paused")
};

}  // namespace Win32
