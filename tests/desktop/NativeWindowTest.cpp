// The main window as the user and the page meet it: where it is made (stored, default, cut to the
// work area, without monitor data), the page's "Window" object and the signals it hears back
// through the router, drags of the frame and the caption's maximise across the two shapes, the
// media keys and the desktop's media player, closing, and a window that outlives its object.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/HostFixture.h"
#include "Util/src/WindowsRegistry.h"
#include "support/FakeBrowser.h"
#include "support/PrivateSessionBus.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"
#include "app/WindowManagerWin.h"
#include "desktop/NativeWindowWin.h"
#include "desktop/WindowProxy.h"
#include "platform/win32/windows/Hook.h"
#include "platform/win32/system/VersionInfo.h"
#include "platform/win32/com/Taskbar.h"
#include "platform/win32/windows/Window.h"

using namespace Vorlyn;

namespace {

// Checks the main window by driving its native side and the page's proxy in one process, with a
// fake browser holding the messages between them. A test usually calls start(), acts through the
// proxy, scripted input, window messages or a private session bus, then calls deliver() so that
// everything sent or posted takes effect. Results are read from heard (signals to the page),
// queued (media actions), the window's rectangle, the thumbnail buttons and the log. In the step
// tables each step begins in the state the one before it left. A window that cannot be measured
// gives an empty rectangle here.
std::vector<LONG> windowRect(HWND window) {
    RECT r;
    if (!GetWindowRect(window, &r))
        return {};
    return {r.left, r.top, r.right, r.bottom};
}

void storeGeometry(const std::vector<std::pair<const wchar_t*, int32_t>>& values) {
    HKEY key = nullptr;
    const std::wstring path = (kRegistryRoot + QStringLiteral("WindowPos")).toStdWString();
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (const auto& [name, value] : values) {
        // A registry DWORD is unsigned; the cast keeps the bits, so -8 would be stored as
        // 0xFFFFFFF8.
        const DWORD bits = static_cast<DWORD>(value);
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&bits), 4), ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

// The window made by its manager, the page's object beside it, and the router between them.
class NativeWindowTest : public Fixture::HostTest {
protected:
    // Called by the test and not by SetUp, so that a test can first set the bus address or the
    // Windows version, which must be in place before the window is made. The signals are connected
    // last, so heard holds only what comes after.
    void start() {
        ProcessMessageRouter::instance().setBrowser(browser);
        manager = new WindowManagerWin(CefString("https://www.tarsek.com/gp/tonvik/cloud/mp3/webapp"), nullptr);
        window = manager->getNativeWindowHandle();
        ASSERT_NE(window, nullptr);
        proxy = std::make_unique<Api::WindowProxy>(nullptr);
        QObject::connect(proxy.get(), &Api::WindowProxy::signalMiniPlayerEnableStateChanged,
                         [this](bool on) { heard.push_back(std::string("enabled=") + (on ? "1" : "0")); });
        QObject::connect(proxy.get(), &Api::WindowProxy::signalMiniPlayerModeChanged,
                         [this](bool on) { heard.push_back(std::string("mini=") + (on ? "1" : "0")); });
    }
    // Also runs after tests that did not call start(), where proxy is still null. The manager
    // stays until the fixture object is destroyed, unless the test has let go of it.
    void TearDown() override {
        proxy.reset();
        ProcessMessageRouter::instance().clearBrowser(browser);
        Fixture::HostTest::TearDown();
    }
    // Delivers what either side sent, and lets the window take what was posted to it, until
    // nothing is left. Media actions for the renderer's queue are collected, not delivered.
    void deliver() {
        for (;;) {
            while (m_delivered < browser->sent.size()) {
                const auto [target, message] = browser->sent[m_delivered++];
                // The first argument names the action. These messages stop here, so a test reads
                // the action from queued and no receiver acts on it.
                if (message->GetName().ToString() == "Command_NativeMessageQueue") {
                    queued.push_back(message->GetArgumentList()->GetString(0).ToString());
                    continue;
                }
                ProcessMessageRouter::instance().OnProcessMessageReceived(
                    browser, target == PID_BROWSER ? PID_RENDERER : PID_BROWSER, message);
            }
            MSG message;
            if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                return;
            DispatchMessageW(&message);
        }
    }

    // Goes straight to the router as if from the page, past the sent list. A change such as a new
    // button image is there when the call returns; anything sent in answer still needs deliver().
    void receive(CefRefPtr<CefProcessMessage> message) {
        ProcessMessageRouter::instance().OnProcessMessageReceived(browser, PID_RENDERER, message);
    }

    CefRefPtr<Fixture::FakeBrowser> browser = new Fixture::FakeBrowser(4);
    CefRefPtr<WindowManagerWin> manager;
    std::unique_ptr<Api::WindowProxy> proxy;
    HWND window = nullptr;
    std::vector<std::string> heard;
    std::vector<std::string> queued;

private:
    size_t m_delivered = 0;
};

TEST_F(NativeWindowTest, TheWindowIsMadeAtItsStoredOrDefaultPlaceCutToTheWorkArea) {
    struct Case {
        const char* what;
        std::vector<std::pair<const wchar_t*, int32_t>> stored;
        bool monitor;
        std::vector<LONG> rect;
        const char* record;
    };
    // The default place fits a 1280 by 800 window centred in 1920 by 1040: (1920 - 1280) / 2 = 320
    // and (1040 - 800) / 2 = 120. The stored window is 1250 - 50 = 1200 high, more than the 1040
    // available, so its height is cut and its top moves from 50 to 0, while left and width stay.
    // Without monitor data the default size lands at 0, 0.
    const Case cases[] = {
        {"nothing stored", {}, true, {320, 120, 1600, 920}, "windowHeight = 800 , windowWidth = 1280 , windowX = 320 , windowY = 120 "},
        {"1600 x 1200 stored",
         {{L"Left", 100}, {L"Right", 1700}, {L"Top", 50}, {L"Bottom", 1250}, {L"Maximized", 0}},
         true,
         {100, 0, 1700, 1040},
         "windowHeight = 1040 , windowWidth = 1600 , windowX = 100 , windowY = 0 "},
        {"no monitor data", {}, false, {0, 0, 1280, 800},
         "Could not get monitor data, using default x, y, width, and height"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new registry for each case, so that no stored place reaches the next one. It is
        // declared before the window and therefore removed after it.
        QTemporaryDir registry;
        Win32::setUserRegistryFile((registry.path() + "/registry").toStdString());
        storeGeometry(c.stored);
        Win32::WindowModel::instance().setMonitorAvailable(c.monitor);
        log.lines.clear();
        NativeWindowWin nativeWindow(nullptr);
        ASSERT_TRUE(nativeWindow.initialize());
        // The monitor is missing only while the window is made; the model is shared by the
        // process, so it is put back at once.
        Win32::WindowModel::instance().setMonitorAvailable(true);
        EXPECT_EQ(windowRect(nativeWindow.handle()), c.rect);
        EXPECT_FALSE(IsWindowVisible(nativeWindow.handle())) << "shown only after the page's first load";
        EXPECT_TRUE(log.any(c.record)) << logText();
    }
}

TEST_F(NativeWindowTest, ThePagesCallsMoveTheWindowAndItHearsBothSignalsInOrder) {
    start();
    const std::vector<LONG> full{320, 120, 1600, 920}, mini{0, 0, 226, 249};
    struct Step {
        const char* what;
        std::function<void(Api::WindowProxy&)> call;
        std::vector<std::string> heard;
        std::vector<LONG> rect;  // empty: hidden
        bool topmost;
    };
    // SwitchToMiniPlayer() does nothing until DisableMiniPlayer(false) has allowed it. The wish to
    // be on top is remembered without effect until the mini shape comes, and the full shape is not
    // topmost. Forbidding the mini player while it shows sends enabled=0 first and mini=0 second,
    // and the window returns to the full rectangle.
    const Step steps[] = {
        {"mini before it is allowed", [](Api::WindowProxy& w) { w.SwitchToMiniPlayer(); }, {}, {}, false},
        {"on top before the mini shape", [](Api::WindowProxy& w) { w.EnableAlwaysOnTopMiniPlayer(true); }, {}, {},
         false},
        {"allowed", [](Api::WindowProxy& w) { w.DisableMiniPlayer(false); }, {"enabled=1"}, {}, false},
        {"full", [](Api::WindowProxy& w) { w.SwitchToFullPlayer(); }, {"mini=0"}, full, false},
        {"mini", [](Api::WindowProxy& w) { w.SwitchToMiniPlayer(); }, {"mini=1"}, mini, true},
        {"forbidden while mini", [](Api::WindowProxy& w) { w.DisableMiniPlayer(true); }, {"enabled=0", "mini=0"},
         full, false},
    };
    for (const Step& step : steps) {
        heard.clear();
        step.call(*proxy);
        deliver();
        EXPECT_EQ(heard, step.heard) << step.what;
        EXPECT_EQ(IsWindowVisible(window) != FALSE, !step.rect.empty()) << step.what;
        if (!step.rect.empty()) {
            EXPECT_EQ(windowRect(window), step.rect) << step.what;
        }
        EXPECT_EQ((GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, step.topmost) << step.what;
    }
}

TEST_F(NativeWindowTest, DragsAndTheCaptionSwitchTheShapeAndThePageHearsIt) {
    start();
    // The mini shape is refused until it is allowed, so this comes first; the signals it causes
    // are cleared before the drag.
    proxy->DisableMiniPlayer(false);
    proxy->SwitchToFullPlayer();
    deliver();
    heard.clear();

    // The right edge dragged to 780 wide: the mini player, its right edge where it was dragged.
    ASSERT_TRUE(Win32::ScriptedUser::dragWindowFrame(window, WMSZ_RIGHT, RECT{320, 120, 1100, 920}));
    deliver();
    EXPECT_EQ(heard, std::vector<std::string>{"mini=1"});
    // The mini player is 226 by 249. Its right edge stays at 1100, so left is 1100 - 226 = 874;
    // its top stays at 120, so the bottom is 120 + 249 = 369.
    EXPECT_EQ(windowRect(window), (std::vector<LONG>{874, 120, 1100, 369}));

    // The caption's maximise returns the mini player to the full one instead.
    heard.clear();
    ASSERT_TRUE(Win32::ScriptedUser::doubleClickCaption(window));
    deliver();
    EXPECT_EQ(heard, std::vector<std::string>{"mini=0"});
    EXPECT_EQ(windowRect(window), (std::vector<LONG>{320, 120, 1600, 920}));
    WINDOWPLACEMENT placement;
    // GetWindowPlacement fails unless length holds the structure's size.
    placement.length = sizeof(placement);
    ASSERT_TRUE(GetWindowPlacement(window, &placement));
    EXPECT_NE(placement.showCmd, UINT(SW_SHOWMAXIMIZED));

    // In the full shape it maximises as usual, and the next start remembers it.
    ASSERT_TRUE(Win32::ScriptedUser::doubleClickCaption(window));
    deliver();
    EXPECT_TRUE(manager->getNativeWindow()->geometry().isMaximized());
}

TEST_F(NativeWindowTest, AMediaKeyActsOnceOnItsReleaseAndAThumbButtonLikewise) {
    start();
    struct Press {
        DWORD key;
        int repeats;
        std::vector<std::string> queued;
    };
    // Three presses without a release stand for a key held down and repeating; one action follows,
    // on the release. The last entry is no media key and queues nothing.
    const Press presses[] = {
        {VK_MEDIA_PLAY_PAUSE, 3, {"MediaAction_PlayToggle"}},
        {VK_MEDIA_NEXT_TRACK, 1, {"MediaAction_NextTrack"}},
        {VK_MEDIA_PREV_TRACK, 1, {"MediaAction_PrevTrack"}},
        {VK_MEDIA_STOP, 1, {"MediaAction_StopTrack"}},
        {0x41, 1, {}},
    };
    for (const Press& press : presses) {
        queued.clear();
        for (int i = 0; i < press.repeats; ++i)
            Win32::ScriptedUser::pressKey(press.key);
        deliver();
        EXPECT_TRUE(queued.empty()) << "nothing while the key is down: " << press.key;
        Win32::ScriptedUser::releaseKey(press.key);
        deliver();
        EXPECT_EQ(queued, press.queued) << press.key;
    }
    queued.clear();
    // The low word is the button: 1 toggles play, 0 goes to the previous track, 2 to the next, and
    // 7 belongs to no button and queues nothing. SendMessageW returns only after the window has
    // handled the message, so the actions keep the loop's order.
    for (WORD button : {1, 0, 2, 7})
        SendMessageW(window, WM_COMMAND, MAKELPARAM(button, 0x1800), 0);
    deliver();
    EXPECT_EQ(queued, (std::vector<std::string>{"MediaAction_PlayToggle", "MediaAction_PrevTrack",
                                                "MediaAction_NextTrack"}));
}

TEST_F(NativeWindowTest, WithoutASessionBusTheLogSaysOnceThatTheDesktopsMediaKeysCannotCome) {
    // Set before start(), so that the window's search for a bus meets an address with nothing
    // behind it.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarsek-test-bus", 1);
    start();
    const auto told = [this] {
        return !log.lines.filter(QStringLiteral(" : W NativeWindowWin : mediaKeysUnavailable : "))
                    .filter(QStringLiteral(" problem = no session bus- "))
                    .isEmpty();
    };
    // The failure may be reported only after start() has returned, so the main context runs until
    // the record appears.
    ASSERT_TRUE(Fixture::runMainContextUntil(told)) << logText();
    EXPECT_EQ(log.lines.filter(QStringLiteral("mediaKeysUnavailable")).size(), 1) << logText();
    Win32::ScriptedUser::releaseKey(VK_MEDIA_PLAY_PAUSE);
    deliver();
    EXPECT_EQ(queued, std::vector<std::string>{"MediaAction_PlayToggle"}) << "the hook still hears keys";
}

TEST_F(NativeWindowTest, AWindowThatOutlivesItsObjectGetsTheDefaultHandling) {
    start();
    const size_t hooks = Win32::installedHookCount();
    manager = nullptr;
    EXPECT_EQ(Win32::installedHookCount(), hooks - 1);
    ASSERT_TRUE(IsWindow(window));
    // The window still exists but no longer points to its object; a pointer left here would lead
    // later messages into freed memory.
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), 0);
    // A key's release, a move and a message carrying a key code all come after the object is gone;
    // none of them may queue an action.
    Win32::ScriptedUser::releaseKey(VK_MEDIA_PLAY_PAUSE);
    MoveWindow(window, 0, 0, 300, 300, TRUE);
    SendMessageW(window, WM_USER, VK_MEDIA_NEXT_TRACK, 0);
    ASSERT_TRUE(Win32::ScriptedUser::closeWindow(window));
    deliver();
    EXPECT_TRUE(queued.empty());
    EXPECT_FALSE(IsWindow(window)) << "the default close destroys it";
}

TEST_F(NativeWindowTest, AHookThatCannotBeInstalledIsLoggedAndTheWindowStillComes) {
    // ERROR_ACCESS_DENIED is 5, the number expected in the record below.
    Win32::failNextHook(ERROR_ACCESS_DENIED);
    NativeWindowWin nativeWindow(nullptr);
    ASSERT_TRUE(nativeWindow.initialize());
    EXPECT_NE(nativeWindow.handle(), nullptr);
    EXPECT_TRUE(log.any(" : E NativeWindowWin : UnableToHookKeyInput : error = 5 ")) << logText();
}

// The thumbnail toolbar as the taskbar holds it: "image:tooltip" per button.
std::vector<std::string> toolbar(HWND window) {
    std::vector<std::string> buttons;
    const std::optional<Win32::ThumbBar> bar = Win32::thumbBarOf(window);
    if (!bar)
        return buttons;
    for (const Win32::ThumbButtonState& button : bar->buttons)
        buttons.push_back(std::to_string(button.image) + ":" + QString::fromStdWString(button.tooltip).toStdString());
    return buttons;
}

// The state goes out as given, so a test can also send one the receiver refuses, such as "playing"
// with a small p.
CefRefPtr<CefProcessMessage> playState(const char* state) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("PlayToggle_NativePlaybackController");
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    payload->SetString("playState", state);
    message->GetArgumentList()->SetDictionary(0, payload);
    return message;
}

CefRefPtr<CefProcessMessage> commandStrings(const std::vector<std::pair<const char*, std::string>>& strings) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("PlaybackCommandStrings_NativePlaybackController");
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    CefRefPtr<CefDictionaryValue> commands = CefDictionaryValue::Create();
    // A key that is not given is absent from the map, not empty; the tooltip test depends on that
    // for "pause".
    for (const auto& [key, text] : strings)
        commands->SetString(key, text);
    payload->SetDictionary("commands", commands);
    message->GetArgumentList()->SetDictionary(0, payload);
    return message;
}

TEST_F(NativeWindowTest, TheThumbnailButtonsFollowThePagesStateAndTooltips) {
    start();
    Win32::resetThumbBars();
    // Registering the same text gives the same number everywhere in the session, so this is the
    // message the taskbar would send.
    const UINT created = RegisterWindowMessageW(L"TaskbarButtonCreated");
    const auto announce = [&] { SendMessageW(window, created, 0, 0); };

    // Reported before the window showed: kept for the buttons' creation, which the taskbar
    // announces once the window shows.
    receive(commandStrings({{"prev", "Back"}, {"play", "Go"}, {"next", "On"}, {"pause", "Hold"}}));
    receive(playState("Playing"));
    deliver();
    EXPECT_FALSE(Win32::thumbBarOf(window)) << "no button before the window shows";
    ShowWindow(window, SW_SHOWNORMAL);
    deliver();
    // The tooltips received early are used, but the early "Playing" is not: button 1 shows image
    // 1, play, and not image 3, pause.
    EXPECT_EQ(toolbar(window), (std::vector<std::string>{"0:Back", "1:Go", "2:On"}))
        << "the creation shows play whatever was reported before";
    EXPECT_EQ(Win32::thumbBarOf(window)->images, 4);
    ShowWindow(window, SW_HIDE);
    ShowWindow(window, SW_SHOWNORMAL);
    deliver();
    EXPECT_EQ(toolbar(window), (std::vector<std::string>{"0:Back", "1:Go", "2:On"})) << "made once";

    struct Step {
        const char* state;
        const char* button;
    };
    // Toggle turns what the button shows, not what was reported before its creation: play becomes
    // pause, then play again. "Playing" shows pause. "playing" is not a known state, so the button
    // stays at pause and one error is logged. "Not Playing" shows play.
    for (const Step& step : {Step{"Toggle", "3:Hold"}, Step{"Toggle", "1:Go"}, Step{"Playing", "3:Hold"},
                             Step{"playing", "3:Hold"}, Step{"Not Playing", "1:Go"}}) {
        receive(playState(step.state));
        EXPECT_EQ(toolbar(window)[1], step.button) << step.state;
    }
    EXPECT_EQ(log.lines.filter(" : badTaskbarIconStateReceived : ").size(), 1) << logText();
    EXPECT_EQ(log.lines.filter(" : E TaskbarPlaybackControllerWin : ").size(), 1) << "nothing else failed\n" << logText();

    // A map without "pause" leaves that tooltip empty; a long one is cut to the field.
    receive(commandStrings({{"prev", std::string(300, 'p')}, {"play", "Go"}}));
    // The last step left the button at play; this turns it to pause, the one whose tooltip is
    // missing.
    receive(playState("Playing"));
    const std::vector<std::string> shown = toolbar(window);
    // The tooltip field holds 260 characters with the closing zero, so 259 of the 300 remain.
    EXPECT_EQ(shown[0], "0:" + std::string(259, 'p'));
    EXPECT_EQ(shown[1], "3:");
    // "next" is missing from the new map as well, and the old "On" is gone: a map replaces the
    // whole set of tooltips.
    EXPECT_EQ(shown[2], "2:");

    // The taskbar restarted: the buttons are made again, showing play.
    Win32::resetThumbBars();
    announce();
    EXPECT_EQ(toolbar(window), (std::vector<std::string>{"0:" + std::string(259, 'p'), "1:Go", "2:"}));
}

TEST_F(NativeWindowTest, BeforeWindows7NoButtonIsMade) {
    const Win32::WindowsVersion saved = Win32::reportedWindowsVersion();
    // The old version is reported only while the window is made and is put back right after, as it
    // holds for the whole process. The announcement below still makes no button, so what was
    // decided at the start stands.
    Win32::setReportedWindowsVersion(5, 1, VER_NT_WORKSTATION);
    start();
    Win32::setReportedWindowsVersion(saved.major, saved.minor, saved.productType);
    Win32::resetThumbBars();
    EXPECT_TRUE(log.any(" : I TaskbarPlaybackControllerWin : blockedTaskbarOnOldWindowsEvent : ")) << logText();
    SendMessageW(window, RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
    receive(playState("Playing"));
    EXPECT_FALSE(Win32::thumbBarOf(window));
}

// The desktop's media player as a headset or a panel uses it: Play and Pause act by what the page
// last reported, the status follows the report, and Raise brings the window forward.
TEST_F(NativeWindowTest, ThePagesPlayStateDecidesTheDesktopsPlayAndPauseAndRaiseBringsTheWindow) {
    // Up before start(), so that the window's player appears on this bus.
    Fixture::PrivateSessionBus bus;
    ASSERT_TRUE(bus.up()) << bus.problem();
    start();
    const std::vector<std::string> players = bus.waitForNames("org.mpris.MediaPlayer2.");
    ASSERT_EQ(players.size(), 1u);
    const std::string path = "/org/mpris/MediaPlayer2";
    const std::string player = "org.mpris.MediaPlayer2.Player";
    // Listening begins before the first report, or that report's signal would be missed.
    bus.listen(path, "org.freedesktop.DBus.Properties.PropertiesChanged");

    struct Step {
        const char* reported;  // by the page first, or null
        const char* method;
        std::vector<std::string> queued;
        const char* status;
    };
    // Play acts only while paused and Pause only while playing; PlayPause acts here while playing.
    // A request does not change the status itself: after the second step's Play it is still
    // Paused, and it becomes Playing only when the page reports so. The page's "Toggle" turns Not
    // Playing into Playing.
    const Step steps[] = {
        {nullptr, "Pause", {}, "Paused"},
        {nullptr, "Play", {"MediaAction_PlayToggle"}, "Paused"},
        {"Playing", "Play", {}, "Playing"},
        {nullptr, "Pause", {"MediaAction_PlayToggle"}, "Playing"},
        {"Not Playing", "Pause", {}, "Paused"},
        {"Toggle", "Pause", {"MediaAction_PlayToggle"}, "Playing"},
        {nullptr, "PlayPause", {"MediaAction_PlayToggle"}, "Playing"},
    };
    for (const Step& step : steps) {
        if (step.reported)
            receive(playState(step.reported));
        queued.clear();
        EXPECT_EQ(bus.call(players[0], path, player + "." + step.method), "()") << step.method;
        deliver();
        EXPECT_EQ(queued, step.queued) << step.method << " after " << (step.reported ? step.reported : "nothing");
        EXPECT_EQ(bus.call(players[0], path, "org.freedesktop.DBus.Properties.Get", "('" + player + "', 'PlaybackStatus')"),
                  std::string("(<'") + step.status + "'>,)");
    }
    const auto said = [&player](const char* value) {
        return "('" + player + "', {'PlaybackStatus': <'" + value + "'>}, [])";
    };
    // Three steps carry a report and each changes the state, so three signals come in that order;
    // the requests between them add none.
    EXPECT_EQ(bus.waitForSignals(3), (std::vector<std::string>{said("Playing"), said("Paused"), said("Playing")}));

    EXPECT_FALSE(IsWindowVisible(window)) << "hidden until the page loads";
    queued.clear();
    // The window has not been shown yet in this test, so Raise must make it visible as well as
    // bring it to the front.
    EXPECT_EQ(bus.call(players[0], path, "org.mpris.MediaPlayer2.Raise"), "()");
    deliver();
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetForegroundWindow(), window);
    EXPECT_TRUE(queued.empty()) << "Raise is no key";
    // The player lets go of the bus before the bus goes down, which would otherwise wait for it.
    manager = nullptr;
}

}  // namespace
