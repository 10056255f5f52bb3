// The media keys over D-Bus: while a keyboard hook is installed the process is an MPRIS player on
// the session bus, each of its methods reaches the hooks as its media key pressed and released on
// the thread of GLib's default main context (Play and Pause only when they change what plays), its
// playback status follows what the program tells it, Raise reaches the program, and the name goes
// with the last hook. Without a bus, with the name taken by someone else, or with the bus gone,
// one problem is told and the hooks go on. Each test has a session bus of its own (or none).
// The layer's headers come before GLib's, whose TRUE and FALSE macros would break them; this file
// compiles apart from the unity groups.
#include "win32/testing/ScriptedUser.h"
#include "win32/windows/Hook.h"
#include "win32/windows/MprisPlayer.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/PrivateSessionBus.h"

namespace {

using Vorlyn::Fixture::PrivateSessionBus;
using Vorlyn::Fixture::runMainContextUntil;
using Win32::MprisPlayer;

const std::string kPath = "/org/mpris/MediaPlayer2";
const std::string kPlayer = "org.mpris.MediaPlayer2.Player";

// What the hooks heard: "<down|up> <key>", with " elsewhere" when off the main thread.
std::vector<std::string> g_heard;
std::thread::id g_mainThread;
std::vector<std::string> g_problems;

LRESULT listen(INT code, WPARAM message, LPARAM key) {
    g_heard.push_back(std::string(message == WM_KEYDOWN ? "down " : "up ") +
                      std::to_string(reinterpret_cast<const KBDLLHOOKSTRUCT*>(key)->vkCode) +
                      (std::this_thread::get_id() == g_mainThread ? "" : " elsewhere"));
    return CallNextHookEx(nullptr, code, message, key);
}

void hearProblem(const std::string& problem) { g_problems.push_back(problem); }

std::vector<std::string> pressed(DWORD key) {
    return {"down " + std::to_string(key), "up " + std::to_string(key)};
}

class MprisPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_mainThread = std::this_thread::get_id();
        g_heard.clear();
        g_problems.clear();
        MprisPlayer::setReporter(&hearProblem);
    }
    void TearDown() override {
        for (HHOOK hook : m_hooks)
            UnhookWindowsHookEx(hook);
        m_bus.reset();
        MprisPlayer::setReporter(nullptr);
        MprisPlayer::setRaiser(nullptr);
        MprisPlayer::setPlaying(false);
    }

    void startBus() {
        m_bus = std::make_unique<PrivateSessionBus>();
        ASSERT_TRUE(m_bus->up()) << m_bus->problem();
    }
    HHOOK hook() {
        HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, &listen, nullptr, 0);
        EXPECT_NE(hook, nullptr);
        m_hooks.push_back(hook);
        return hook;
    }
    void unhook(HHOOK hook) {
        EXPECT_TRUE(UnhookWindowsHookEx(hook));
        m_hooks.erase(std::find(m_hooks.begin(), m_hooks.end(), hook));
    }
    // The player's name appears on the bus (told by the bus, never polled).
    bool playerShowsUp() {
        const std::vector<std::string> names = m_bus->waitForNames(MprisPlayer::busName(), 10000);
        return names == std::vector<std::string>{MprisPlayer::busName()};
    }
    std::string callPlayer(const std::string& method) {
        return m_bus->call(MprisPlayer::busName(), kPath, kPlayer + "." + method);
    }

    std::unique_ptr<PrivateSessionBus> m_bus;
    std::vector<HHOOK> m_hooks;
};

TEST_F(MprisPlayerTest, EachMethodPressesAndReleasesItsKeyOnTheMainContextsThread) {
    startBus();
    // Installed on another thread, as the program may: the player still serves the main context.
    std::thread([this] { hook(); }).join();
    ASSERT_TRUE(playerShowsUp());
    EXPECT_EQ(MprisPlayer::busName().rfind("org.mpris.MediaPlayer2.tarsekmusic.instance", 0), 0u);

    // The program's key path only toggles, so Play (while nothing plays) is the play/pause key.
    const struct {
        const char* method;
        DWORD key;
    } cases[] = {
        {"PlayPause", VK_MEDIA_PLAY_PAUSE}, {"Next", VK_MEDIA_NEXT_TRACK}, {"Previous", VK_MEDIA_PREV_TRACK},
        {"Stop", VK_MEDIA_STOP},            {"Play", VK_MEDIA_PLAY_PAUSE},
    };
    for (const auto& c : cases) {
        g_heard.clear();
        EXPECT_EQ(callPlayer(c.method), "()") << c.method;
        EXPECT_EQ(g_heard, pressed(c.key)) << c.method;
    }
    g_heard.clear();
    EXPECT_EQ(callPlayer("Seek"), "error org.freedesktop.DBus.Error.UnknownMethod");
    EXPECT_TRUE(g_heard.empty());
    EXPECT_TRUE(g_problems.empty()) << g_problems.front();
}

TEST_F(MprisPlayerTest, ThePlayerSaysWhatItCanDoAndNothingItCannotKnow) {
    startBus();
    hook();
    ASSERT_TRUE(playerShowsUp());
    const std::string getAll = "org.freedesktop.DBus.Properties.GetAll";
    EXPECT_EQ(m_bus->call(MprisPlayer::busName(), kPath, getAll, "('org.mpris.MediaPlayer2',)"),
              "({'CanQuit': <false>, 'CanRaise': <true>, 'HasTrackList': <false>, 'Identity': <'Tarsek Music'>, "
              "'SupportedUriSchemes': <@as []>, 'SupportedMimeTypes': <@as []>},)");
    EXPECT_EQ(m_bus->call(MprisPlayer::busName(), kPath, getAll, "('" + kPlayer + "',)"),
              "({'PlaybackStatus': <'Paused'>, 'CanPlay': <true>, 'CanPause': <true>, 'CanGoNext': <true>, "
              "'CanGoPrevious': <true>, 'CanControl': <true>, 'CanSeek': <false>},)");
    // What plays, and where, is the page's to know.
    for (const char* property : {"Metadata", "Position"})
        EXPECT_EQ(m_bus->call(MprisPlayer::busName(), kPath, "org.freedesktop.DBus.Properties.Get",
                              "('" + kPlayer + "', '" + property + "')"),
                  "error org.freedesktop.DBus.Error.InvalidArgs")
            << property;
}

TEST_F(MprisPlayerTest, PlayAndPausePressTheToggleOnlyWhenTheyChangeWhatPlays) {
    startBus();
    hook();
    ASSERT_TRUE(playerShowsUp());
    enum class State { Paused, Playing, Stopped };
    const struct {
        State state;
        const char* method;
        bool pressed;
    } cases[] = {
        {State::Paused, "Play", true},       {State::Paused, "Pause", false},     {State::Playing, "Play", false},
        {State::Playing, "Pause", true},     {State::Playing, "PlayPause", true}, {State::Paused, "PlayPause", true},
        {State::Playing, "Stop", true},      {State::Stopped, "Play", true},      {State::Stopped, "Pause", false},
        {State::Stopped, "PlayPause", true},
    };
    for (const auto& c : cases) {
        MprisPlayer::setPlaying(c.state == State::Playing);
        if (c.state == State::Stopped)
            MprisPlayer::setStopped();
        g_heard.clear();
        EXPECT_EQ(callPlayer(c.method), "()") << c.method;
        EXPECT_EQ(g_heard, c.pressed ? pressed(c.method == std::string("Stop") ? VK_MEDIA_STOP : VK_MEDIA_PLAY_PAUSE)
                                     : std::vector<std::string>{})
            << c.method << " while " << int(c.state);
    }
}

TEST_F(MprisPlayerTest, ThePlaybackStatusFollowsTheProgramAndTheBusHearsEachChange) {
    startBus();
    // Told before the player exists: the player starts with it.
    MprisPlayer::setPlaying(true);
    hook();
    ASSERT_TRUE(playerShowsUp());
    const auto status = [this] {
        return m_bus->call(MprisPlayer::busName(), kPath, "org.freedesktop.DBus.Properties.Get",
                           "('" + kPlayer + "', 'PlaybackStatus')");
    };
    EXPECT_EQ(status(), "(<'Playing'>,)");
    m_bus->listen(kPath, "org.freedesktop.DBus.Properties.PropertiesChanged");

    // Told again as it is, nothing changes and the bus hears nothing; from another thread too.
    MprisPlayer::setPlaying(true);
    MprisPlayer::setPlaying(false);
    std::thread([] { MprisPlayer::setPlaying(true); }).join();
    MprisPlayer::setPlaying(true);
    const auto said = [](const char* value) {
        return "('" + kPlayer + "', {'PlaybackStatus': <'" + value + "'>}, [])";
    };
    EXPECT_EQ(m_bus->waitForSignals(2), (std::vector<std::string>{said("Paused"), said("Playing")}));
    EXPECT_EQ(status(), "(<'Playing'>,)");
    // A repeated "Playing" would come before this one.
    MprisPlayer::setPlaying(false);
    EXPECT_EQ(m_bus->waitForSignals(3), (std::vector<std::string>{said("Paused"), said("Playing"), said("Paused")}));
    EXPECT_EQ(status(), "(<'Paused'>,)");

    // What played has gone: stopped, until the program says again whether it plays.
    MprisPlayer::setStopped();
    MprisPlayer::setStopped();
    const std::string stopped = "('" + kPlayer + "', {'PlaybackStatus': <'Stopped'>, 'CanPlay': <false>}, [])";
    EXPECT_EQ(m_bus->waitForSignals(4),
              (std::vector<std::string>{said("Paused"), said("Playing"), said("Paused"), stopped}));
    EXPECT_EQ(status(), "(<'Stopped'>,)");
    MprisPlayer::setPlaying(false);
    EXPECT_EQ(m_bus->waitForSignals(5).back(),
              "('" + kPlayer + "', {'PlaybackStatus': <'Paused'>, 'CanPlay': <true>}, [])");
}

// While the page that played has gone (the crash page shows), Play would reach no player: the
// desktop hears that it cannot play, from the player's start on too, and that it can once the
// program says again whether it plays.
TEST_F(MprisPlayerTest, CanPlayIsFalseWhileNothingIsThereToPlay) {
    const auto canPlay = [this] {
        return m_bus->call(MprisPlayer::busName(), kPath, "org.freedesktop.DBus.Properties.Get",
                           "('" + kPlayer + "', 'CanPlay')");
    };
    startBus();
    MprisPlayer::setStopped();
    hook();
    ASSERT_TRUE(playerShowsUp());
    const struct {
        const char* told;
        std::function<void()> tell;
        const char* canPlay;
    } cases[] = {
        {"stopped before the player started", [] {}, "(<false>,)"},
        {"paused", [] { MprisPlayer::setPlaying(false); }, "(<true>,)"},
        {"playing", [] { MprisPlayer::setPlaying(true); }, "(<true>,)"},
        {"stopped", [] { MprisPlayer::setStopped(); }, "(<false>,)"},
        {"playing again", [] { MprisPlayer::setPlaying(true); }, "(<true>,)"},
    };
    for (const auto& c : cases) {
        c.tell();
        EXPECT_EQ(canPlay(), c.canPlay) << c.told;
    }
}

void hearRaise() {
    g_heard.push_back(std::string("raise") + (std::this_thread::get_id() == g_mainThread ? "" : " elsewhere"));
}

TEST_F(MprisPlayerTest, RaiseIsHandedToTheProgramAndPressesNoKey) {
    startBus();
    hook();
    ASSERT_TRUE(playerShowsUp());
    const std::string root = "org.mpris.MediaPlayer2";
    EXPECT_EQ(m_bus->call(MprisPlayer::busName(), kPath, root + ".Raise"), "()") << "nobody to raise: nothing";
    EXPECT_TRUE(g_heard.empty());
    MprisPlayer::setRaiser(&hearRaise);
    EXPECT_EQ(m_bus->call(MprisPlayer::busName(), kPath, root + ".Raise"), "()");
    EXPECT_EQ(g_heard, std::vector<std::string>{"raise"});
    EXPECT_EQ(m_bus->call(MprisPlayer::busName(), kPath, root + ".Quit"),
              "error org.freedesktop.DBus.Error.UnknownMethod");
}

TEST_F(MprisPlayerTest, TheNameComesWithTheFirstHookAndGoesWithTheLast) {
    startBus();
    const std::string name = MprisPlayer::busName();
    EXPECT_FALSE(m_bus->hasOwner(name));
    HHOOK first = hook();
    HHOOK second = hook();
    ASSERT_TRUE(playerShowsUp());
    unhook(first);
    EXPECT_TRUE(m_bus->hasOwner(name));
    // Given up before the removal returns: nobody calls a player that has no hooks.
    unhook(second);
    EXPECT_FALSE(m_bus->hasOwner(name));
    EXPECT_EQ(callPlayer("PlayPause"), "error org.freedesktop.DBus.Error.ServiceUnknown");

    // A later hook takes the name again, at once and not queued behind its old self.
    hook();
    ASSERT_TRUE(playerShowsUp());
    EXPECT_EQ(callPlayer("Next"), "()");
    EXPECT_EQ(g_heard, pressed(VK_MEDIA_NEXT_TRACK));
    EXPECT_TRUE(g_problems.empty()) << g_problems.front();
}

TEST_F(MprisPlayerTest, ANameTakenByAnotherIsToldOnceAndTheHooksStillHearKeys) {
    startBus();
    ASSERT_TRUE(m_bus->takeName(MprisPlayer::busName()));
    hook();
    ASSERT_TRUE(runMainContextUntil([] { return !g_problems.empty(); }));
    hook();
    EXPECT_EQ(g_problems, std::vector<std::string>{"the name " + MprisPlayer::busName() + " was refused or lost"});
    Win32::ScriptedUser::pressKey(VK_MEDIA_STOP);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"down 178", "down 178"})) << "both hooks";
}

TEST_F(MprisPlayerTest, WithoutASessionBusOneProblemIsToldAndTheHooksStillHearKeys) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarsek-test-bus", 1);
    hook();
    ASSERT_TRUE(runMainContextUntil([] { return !g_problems.empty(); }));
    hook();
    ASSERT_EQ(g_problems.size(), 1u);
    EXPECT_EQ(g_problems[0].rfind("no session bus: ", 0), 0u) << g_problems[0];
    Win32::ScriptedUser::releaseKey(VK_MEDIA_NEXT_TRACK);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"up 176", "up 176"}));
}

TEST_F(MprisPlayerTest, FindingTheBusNeverHoldsUpTheThreadThatInstallsAHook) {
    // With no bus named, GLib starts one with dbus-launch and waits for it. This one waits for the
    // test's word, at most 10 s, and says whether it got the word or gave up.
    char folderName[] = "/tmp/tarsek-dbus-launch-XXXXXX";
    ASSERT_NE(mkdtemp(folderName), nullptr);
    const std::string folder = folderName;
    const std::string word = folder + "/word";
    ASSERT_EQ(mkfifo(word.c_str(), 0600), 0);
    {
        std::ofstream launcher(folder + "/dbus-launch");
        launcher << "#!/bin/bash\nexec 3<>'" << word << "'\n"
                 << "if read -t 10 line <&3; then echo told > '" << folder << "/outcome'; "
                 << "else echo gave-up > '" << folder << "/outcome'; fi\nexit 1\n";
    }
    ASSERT_EQ(chmod((folder + "/dbus-launch").c_str(), 0700), 0);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    setenv("DISPLAY", ":0", 1);
    setenv("PATH", (folder + ":" + getenv("PATH")).c_str(), 1);
    // Held open, so the word waits in the pipe for the launcher whenever it reads.
    const int fifo = open(word.c_str(), O_RDWR);
    ASSERT_GE(fifo, 0);

    hook();
    ASSERT_EQ(write(fifo, "go\n", 3), 3);
    ASSERT_TRUE(runMainContextUntil([] { return !g_problems.empty(); }, 30000));
    EXPECT_EQ(g_problems[0].rfind("no session bus: ", 0), 0u) << g_problems[0];
    std::ifstream outcome(folder + "/outcome");
    std::string said;
    outcome >> said;
    EXPECT_EQ(said, "told") << "the hook's installation waited for the launcher";
    close(fifo);
    std::filesystem::remove_all(folder);
}

TEST_F(MprisPlayerTest, TheBusGoingAwayIsToldAndEndsNeitherTheProgramNorTheHook) {
    startBus();
    hook();
    ASSERT_TRUE(playerShowsUp());
    m_bus->killDaemon();
    // GDBus ends a program whose shared connection's bus goes away, unless told not to.
    ASSERT_TRUE(runMainContextUntil([] { return !g_problems.empty(); }));
    EXPECT_EQ(g_problems, std::vector<std::string>{"the name " + MprisPlayer::busName() + " was refused or lost"});
    Win32::ScriptedUser::pressKey(VK_MEDIA_PLAY_PAUSE);
    EXPECT_EQ(g_heard, std::vector<std::string>{"down 179"});
}

}  // namespace
