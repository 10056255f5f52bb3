// The program's window as the X server shows it: a started client maps one top-level window named
// as the client names it, with the program's icon, on the screen it runs on (the full player at the
// size the client logs, inside the screen's work area and in its middle, less the frame and caption
// the model gives it); the page's mini player switch gives it the mini player's real size; a file
// dropped onto it reaches the page's dragged-files object; its close button shuts the client down;
// the next start with the same profile shows the full and the mini player where the window system
// last put them; minimised in any of its shapes (full, maximised, mini player), it comes back as it
// was. The X server is asked with xwininfo and xprop, as another program would, and the
// window is moved as a window manager would; every wait has a deadline. Ended by a signal of the
// session or the terminal, the client quits in order and keeps the window's place, also when the
// session's signal ends its web process at the same time.
#include <gtest/gtest.h>

#include <QRect>
#include <QSize>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

#include "app/ProgramFixture.h"
#include "e2e/CommandsClientFixture.h"
#include "e2e/ManagedDisplay.h"
#include "e2e/ProgramPaths.h"
#include "e2e/RealWindows.h"

// Xlib's macros (None, Bool, ...) come after every other header.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace Vorlyn;
using Fixture::Program;

namespace {

using E2e::kProgram;
using E2e::realWindow;
using E2e::windowsOf;
using E2e::xwininfoField;

const QString kTitle = QStringLiteral("Tarsek Music");
// The model's frame on each side and caption above the client area.
constexpr int kFrame = 8;
constexpr int kCaption = 23;

QString realText(const QRect& client) {
    return QStringLiteral("%1,%2 %3x%4").arg(client.x()).arg(client.y()).arg(client.width()).arg(client.height());
}

// The client area of a window rectangle of the model.
QRect clientOf(const QRect& rect) { return rect.adjusted(kFrame, kFrame + kCaption, -kFrame, -kFrame); }

// "<left>,<top>,<right>,<bottom>" as a rectangle; an empty one for anything else.
QRect rectFrom(const QString& text) {
    const QStringList edges = text.split(',');
    if (edges.size() != 4)
        return QRect();
    return QRect(QPoint(edges[0].toInt(), edges[1].toInt()), QPoint(edges[2].toInt() - 1, edges[3].toInt() - 1));
}

// The value of `field` ("<field>=<value>") in a "B:window" line.
QString windowField(const QString& line, const QString& field) {
    return line.section(QStringLiteral(" %1=").arg(field), 1).section(' ', 0, 0);
}

// The screen the test runs on, as the X server has it.
QSize screenSize() {
    const QString root = E2e::runXTool(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
    return QSize(xwininfoField(root, "Width").toInt(), xwininfoField(root, "Height").toInt());
}

// What a window manager does when the user moves or sizes the window: the X window is configured,
// its client area at `client`; `times` over, in one go, as the events of one answer come together.
void configureLikeAWindowManager(const QString& id, const QRect& client, int times = 1) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    for (int i = 0; i < times; ++i)
        XMoveResizeWindow(display, ::Window(id.toULong(nullptr, 16)), client.x(), client.y(), unsigned(client.width()),
                          unsigned(client.height()));
    XSync(display, False);
    XCloseDisplay(display);
}

// The smallest client area the size hints of the window `id` let a window manager give it; none
// (0 x 0) when it asks for no minimum.
QSize minimumSizeOf(const QString& id) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return QSize(0, 0);
    XSizeHints hints = {};
    long supplied = 0;
    QSize least(0, 0);
    if (XGetWMNormalHints(display, ::Window(id.toULong(nullptr, 16)), &hints, &supplied) && (hints.flags & PMinSize))
        least = QSize(hints.min_width, hints.min_height);
    XCloseDisplay(display);
    return least;
}

class RealWindowTest : public E2e::CommandsClientFixture {
protected:
    void SetUp() override {
        CommandsClientFixture::SetUp();
        if (!HasFatalFailure())
            start();
    }
    void TearDown() override {
        if (m_client->finish(0) == -1) {
            Program killer(kProgram, {"--killAll"});
            killer.finish();
            m_client->finish();
        }
    }
    // The client, with the profile of the test, taking the test's commands.
    void start() {
        startClient();
        m_pid = m_client->pid();
    }
    // The client's first "B:window" line of a shown window, which comes once its page has loaded;
    // empty when none came within a page's run from the client's start.
    QString shownWindowLine() {
        if (!m_client->waitForLine({"B:window visible=1 "}, E2e::kPageRunMs))
            return QString();
        return m_client->lines()[m_client->findLine({"B:window visible=1 "})];
    }
    // The client's one real window, waited for: the model shows its window before the X server
    // has the real one's name and owner, which a loaded machine makes visible.
    QStringList realWindowIds() {
        QStringList ids;
        Fixture::pollUntil([&] { return (ids = windowsOf(m_pid, kTitle)).size() == 1; });
        return ids;
    }
    // Waits until the real window is `expected`; what it was last otherwise.
    std::string waitForRealWindow(const QString& expected) {
        QString seen;
        Fixture::pollUntil([&] { return (seen = realWindow(m_pid, kTitle)) == expected; });
        return seen.toStdString();
    }
    // Closes the window with its close button and waits until the client has ended.
    void closeClient() {
        m_client->command("close");
        EXPECT_EQ(m_client->finish(), 0) << m_client->text();
    }
    void script(const QByteArray& code) { m_client->command("script " + code); }

    qint64 m_pid = 0;
};

TEST_F(RealWindowTest, TheWindowIsRealSizedByTheMiniPlayerTakesDropsAndClosesTheClient) {
    const QString shown = shownWindowLine();
    ASSERT_FALSE(shown.isEmpty()) << m_client->text();
    const QRect rect = rectFrom(windowField(shown, "rect"));
    const QRect work = rectFrom(windowField(shown, "work"));
    const QSize screen = screenSize();
    ASSERT_FALSE(screen.isEmpty());
    EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(work))
        << "the work area is the real screen's: " << shown.toStdString() << " on " << screen.width() << "x"
        << screen.height();
    // The full player at the size the client says it made the window, within the work area and in
    // its middle (the client centres in the work area's size, from the screen's corner).
    const int logged = m_client->findLine({"B:log ", " : createWindowCoords : "});
    ASSERT_GE(logged, 0) << m_client->text();
    const QString coords = m_client->lines()[logged];
    const auto number = [&coords](const char* name) {
        return coords.section(QStringLiteral("%1 = ").arg(QLatin1String(name)), 1).section(' ', 0, 0).toInt();
    };
    EXPECT_EQ(rect.size(), QSize(number("windowWidth"), number("windowHeight"))) << coords.toStdString();
    EXPECT_TRUE(work.contains(rect)) << shown.toStdString();
    EXPECT_LE(std::abs((rect.left() - work.left()) - (work.right() - rect.right())), 1 + 2 * work.left())
        << shown.toStdString();
    EXPECT_LE(std::abs((rect.top() - work.top()) - (work.bottom() - rect.bottom())), 1 + 2 * work.top())
        << shown.toStdString();
    const QString full = realText(clientOf(rect));
    EXPECT_EQ(waitForRealWindow(full), full.toStdString()) << "the full player, shown";
    const QStringList ids = windowsOf(m_pid, kTitle);
    ASSERT_EQ(ids.size(), 1);
    EXPECT_TRUE(E2e::runXTool(QStringLiteral("xprop"), {QStringLiteral("-id"), ids[0], QStringLiteral("_NET_WM_ICON")})
                    .contains(QStringLiteral("Icon (48 x 48)")))
        << "the window shows the program's icon";

    script("Native.Core.Window.DisableMiniPlayer(false); Native.Core.Window.SwitchToMiniPlayer();");
    // The mini player's default rectangle {0, 226, 0, 249}: a client area of 210 x 210.
    EXPECT_EQ(waitForRealWindow("8,31 210x210"), "8,31 210x210") << "the mini player\n" << m_client->text();
    script("Native.Core.Window.SwitchToFullPlayer();");
    EXPECT_EQ(waitForRealWindow(full), full.toStdString()) << "back to the full player";

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Dropped Track \u00e9.mp3"));
    m_client->command("drop " + file.toUtf8());
    ASSERT_TRUE(m_client->waitForLine({"B:dropped=1"})) << m_client->text();
    script("(function poll() { var f = Native.FileSystem.getFilesDraggedToBrowser();"
           " if (f.length) console.log('window: dragged ' + f.join('|')); else setTimeout(poll, 20); })();");
    EXPECT_TRUE(m_client->waitForLine({"B:log ", " : JsConsole : ", "window: dragged " + file}))
        << "the page's dragged-files object has the file\n" << m_client->text();

    closeClient();
    EXPECT_GE(m_client->findLine({"B:log ", " : startShutdown : "}), 0) << m_client->text();
}

TEST_F(RealWindowTest, TheNextStartShowsBothShapesWhereTheWindowSystemLastPutThem) {
    ASSERT_FALSE(shownWindowLine().isEmpty()) << m_client->text();
    QStringList ids = realWindowIds();
    ASSERT_EQ(ids.size(), 1);
    // Small enough for any screen the test may run on.
    const QRect full(40, 60, 900, 600);
    const QRect mini(600, 300, 210, 210);
    configureLikeAWindowManager(ids[0], full);
    EXPECT_EQ(waitForRealWindow(realText(full)), realText(full).toStdString()) << "the user moved and sized it";
    script("Native.Core.Window.DisableMiniPlayer(false); Native.Core.Window.SwitchToMiniPlayer();");
    EXPECT_EQ(waitForRealWindow("8,31 210x210"), "8,31 210x210") << "the mini player\n" << m_client->text();
    configureLikeAWindowManager(ids[0], mini);
    EXPECT_EQ(waitForRealWindow(realText(mini)), realText(mini).toStdString()) << "the user moved the mini player";
    script("Native.Core.Window.SwitchToFullPlayer();");
    EXPECT_EQ(waitForRealWindow(realText(full)), realText(full).toStdString()) << "the full player as it was left";
    closeClient();

    start();
    const QString shown = shownWindowLine();
    ASSERT_FALSE(shown.isEmpty()) << m_client->text();
    EXPECT_EQ(clientOf(rectFrom(windowField(shown, "rect"))), full) << shown.toStdString();
    EXPECT_EQ(waitForRealWindow(realText(full)), realText(full).toStdString()) << "the stored full player";
    script("Native.Core.Window.DisableMiniPlayer(false); Native.Core.Window.SwitchToMiniPlayer();");
    EXPECT_EQ(waitForRealWindow(realText(mini)), realText(mini).toStdString()) << "the stored mini player\n"
                                                                                 << m_client->text();
    closeClient();
}

// The page switches to the mini player and back within a moment, under a window manager which
// answers the mini player's placing after the full player's (the test's own answer standing in
// for a late one, once, or twice as a reparenting manager's real and synthetic events). The
// window ends as the full player, as the page last asked. It stayed the 210 x 210 mini player: the
// toolkit, asked for the full player while the mini player's placing was unanswered, dropped that
// request at the answer, or sent only its place when the size was the one it had last heard of.
class ManagedRealWindowTest : public E2e::CommandsClientFixture {
protected:
    void TearDown() override {
        if (m_client && m_client->finish(0) == -1) {
            Program killer(kProgram, {"--killAll"});
            killer.finish();
            m_client->finish();
        }
    }
    // Waits until the real window is `expected`; what it was last otherwise.
    std::string waitForRealWindow(const QString& expected) {
        QString seen;
        Fixture::pollUntil([&] { return (seen = realWindow(m_client->pid(), kTitle)) == expected; });
        return seen.toStdString();
    }
    // Starts the client on the managed display and waits for its full player, whose real geometry
    // goes to `full`: the id of its X window, or empty (the test failed) when it did not show.
    QString startShowingTheFullPlayer(QString& full) {
        if (!m_display.problem().isEmpty()) {
            ADD_FAILURE() << m_display.problem().toStdString();
            return QString();
        }
        startClient();
        if (!m_client->waitForLine({"B:window visible=1 "})) {
            ADD_FAILURE() << m_client->text();
            return QString();
        }
        const QString shown = m_client->lines()[m_client->findLine({"B:window visible=1 "})];
        full = realText(clientOf(rectFrom(windowField(shown, "rect"))));
        EXPECT_EQ(waitForRealWindow(full), full.toStdString()) << "the full player, shown";
        const QStringList ids = windowsOf(m_client->pid(), kTitle);
        EXPECT_EQ(ids.size(), 1);
        return ids.size() == 1 ? ids[0] : QString();
    }

    E2e::ManagedDisplay m_display;
};

TEST_F(ManagedRealWindowTest, TheMiniPlayersPlacingAnsweredAfterTheFullPlayersLeavesTheFullPlayer) {
    QString full;
    const QString id = startShowingTheFullPlayer(full);
    ASSERT_FALSE(id.isEmpty());
    const struct {
        const char* name;
        int lateAnswers;
    } cases[] = {{"answered once", 1}, {"answered twice", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList switchedBack{"B:log ", " : goToFullPlayerCmd"};
        const int before = m_client->countLines(switchedBack);
        m_client->command("script Native.Core.Window.DisableMiniPlayer(false); Native.Core.Window.SwitchToMiniPlayer();"
                          " Native.Core.Window.SwitchToFullPlayer();");
        ASSERT_TRUE(Fixture::pollUntil([&] { return m_client->countLines(switchedBack) > before; })) << m_client->text();
        EXPECT_EQ(waitForRealWindow(full), full.toStdString()) << "the full player, asked last\n" << m_client->text();
        // A manager answers the mini player's placing once the client has asked for it, and so
        // with the mini player's minimum in force. Sent sooner, the answer is held to the full
        // player's minimum: a placing of the manager's own, which the client rightly keeps.
        const QRect late(8, 31, 210, 210);
        QSize least;
        ASSERT_TRUE(Fixture::pollUntil([&] {
            least = minimumSizeOf(id);
            return least.width() <= late.width() && least.height() <= late.height();
        })) << "the window's minimum " << least.width() << "x" << least.height();
        configureLikeAWindowManager(id, late, c.lateAnswers);
        EXPECT_EQ(waitForRealWindow(full), full.toStdString()) << "the full player after the late answer\n"
                                                               << m_client->text();
    }
    m_client->command("close");
    EXPECT_EQ(m_client->finish(), 0) << m_client->text();
}

// What a person's taskbar and title bar ask the window manager for, sent as they send it.
void askTheWindowManager(const QString& id, const char* message, long a, long b = 0, long c = 0) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = ::Window(id.toULong(nullptr, 16));
    event.xclient.message_type = XInternAtom(display, message, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = a;
    event.xclient.data.l[1] = b;
    event.xclient.data.l[2] = c;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
}

void maximizeLikeATitleBar(const QString& id, bool maximized) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const long vertical = long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    const long horizontal = long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    XCloseDisplay(display);
    askTheWindowManager(id, "_NET_WM_STATE", maximized ? 1 : 0, vertical, horizontal);
}

void minimizeLikeATitleBar(const QString& id) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XIconifyWindow(display, ::Window(id.toULong(nullptr, 16)), DefaultScreen(display));
    XSync(display, False);
    XCloseDisplay(display);
}

// The ways a minimised window is brought back: a taskbar's click (xdotool windowactivate), a
// script's activation (wmctrl -a), a program that maps it again, and the program started again
// (which brings its window to the front).
enum class Restore { Taskbar, Script, Map, StartedAgain };

void restore(const QString& id, Restore way) {
    switch (way) {
    case Restore::Taskbar: askTheWindowManager(id, "_NET_ACTIVE_WINDOW", 2, CurrentTime); break;
    case Restore::Script: askTheWindowManager(id, "_NET_ACTIVE_WINDOW", 0); break;
    case Restore::Map: {
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        XMapWindow(display, ::Window(id.toULong(nullptr, 16)));
        XSync(display, False);
        XCloseDisplay(display);
        break;
    }
    case Restore::StartedAgain: {
        Program later(kProgram, {});
        EXPECT_EQ(later.finish(), 0) << later.text();
        break;
    }
    }
}

bool isMaximized(const QString& id) {
    return E2e::runXTool(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_STATE")})
        .contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT"));
}

// The window's placement as the client holds it ("show=<n>" of its window line), asked now.
int clientShowState(Program& client) {
    const int before = client.countLines({"B:window visible="});
    client.command("window");
    if (!Fixture::pollUntil([&] { return client.countLines({"B:window visible="}) > before; }))
        return 0;
    QString line;
    for (int i = client.findLine({"B:window visible="}); i >= 0; i = client.findLine({"B:window visible="}, i + 1))
        line = client.lines()[i];
    return windowField(line, "show").toInt();
}

// Minimised from the taskbar's or the title bar's button and brought back, the window is again as
// it was, in each of its shapes and however it is brought back; the client's placement says so too.
// A maximised window stayed minimised: the window system's restore, which reports it maximised,
// changed nothing in the model, which then minimised the real window again; and started again, the
// program brought it back unmaximised.
TEST_F(ManagedRealWindowTest, EveryShapeComesBackAsItWasFromMinimised) {
    QString full;
    const QString id = startShowingTheFullPlayer(full);
    ASSERT_FALSE(id.isEmpty());
    m_client->command("script Native.Core.Window.DisableMiniPlayer(false);");
    // The placement's show commands.
    constexpr int kNormal = 1, kMinimized = 2, kMaximized = 3;
    const struct {
        const char* name;
        bool mini;
        bool maximized;
    } shapes[] = {{"the full player", false, false}, {"maximised", false, true}, {"the mini player", true, false}};
    const struct {
        const char* name;
        Restore way;
    } ways[] = {{"a taskbar's click", Restore::Taskbar},
                {"a script's activation", Restore::Script},
                {"mapped", Restore::Map},
                {"started again", Restore::StartedAgain}};
    for (const auto& shape : shapes) {
        for (const auto& way : ways) {
            SCOPED_TRACE(testing::Message() << shape.name << ", " << way.name);
            const int show = shape.maximized ? kMaximized : kNormal;
            // The page's switch reaches the window after its script ran: not after the minimising.
            const QStringList switched{"B:log ", shape.mini ? " : goToMiniPlayerCmd" : " : goToFullPlayerCmd"};
            const int switches = m_client->countLines(switched);
            m_client->command(shape.mini ? "script Native.Core.Window.SwitchToMiniPlayer();"
                                   : "script Native.Core.Window.SwitchToFullPlayer();");
            ASSERT_TRUE(Fixture::pollUntil([&] { return m_client->countLines(switched) > switches; })) << m_client->text();
            if (shape.maximized)
                maximizeLikeATitleBar(id, true);
            QString before;
            ASSERT_TRUE(Fixture::pollUntil([&] {
                before = realWindow(m_client->pid(), kTitle);
                return E2e::isViewable(before) && isMaximized(id) == shape.maximized &&
                       (shape.mini ? before.endsWith(" 210x210") : !before.endsWith(" 210x210")) &&
                       clientShowState(*m_client) == show;
            })) << before.toStdString() << "\n" << m_client->text();

            minimizeLikeATitleBar(id);
            EXPECT_TRUE(Fixture::pollUntil([&] {
                return !E2e::isViewableWindow(id) && clientShowState(*m_client) == kMinimized;
            })) << "minimised\n" << m_client->text();
            restore(id, way.way);
            EXPECT_TRUE(Fixture::pollUntil([&] { return clientShowState(*m_client) == show; }))
                << "the client's placement as it was\n" << m_client->text();
            EXPECT_EQ(waitForRealWindow(before), before.toStdString()) << "where and as large as it was";
            EXPECT_EQ(isMaximized(id), shape.maximized);
            EXPECT_EQ(clientShowState(*m_client), show) << "and it stays so";
            EXPECT_TRUE(E2e::isViewableWindow(id));
        }
        if (shape.maximized)
            maximizeLikeATitleBar(id, false);
    }
    m_client->command("close");
    EXPECT_EQ(m_client->finish(), 0) << m_client->text();
}

// A desktop session ends its programs with SIGTERM (a terminal with SIGINT or SIGHUP) and waits a
// few seconds: the client quits as it does when asked by "--killAll", so the window the user moved
// and sized is where the next start shows it. It used to die at once and lose it. Each case starts
// the client twice, so that the case fits its test's time on a loaded machine: five starts in one
// test passed its time.
struct EndingSignal {
    const char* name;
    int signal;
    QRect full;
    // The session's end signals every process of the session at once: the web process too.
    bool toWebKit;
};

void PrintTo(const EndingSignal& c, std::ostream* out) { *out << c.name; }

class SignalledRealWindowTest : public RealWindowTest, public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(SignalledRealWindowTest, EndedByTheSessionOrTheTerminalTheClientQuitsInOrderAndKeepsTheWindowsPlace) {
    const EndingSignal c = GetParam();
    ASSERT_FALSE(shownWindowLine().isEmpty()) << m_client->text();
    const QStringList ids = realWindowIds();
    ASSERT_EQ(ids.size(), 1);
    configureLikeAWindowManager(ids[0], c.full);
    EXPECT_EQ(waitForRealWindow(realText(c.full)), realText(c.full).toStdString()) << "the user moved and sized it";
    const QList<qint64> renderers = c.toWebKit ? Fixture::webProcessesOf(m_pid) : QList<qint64>();
    EXPECT_EQ(renderers.isEmpty(), !c.toWebKit);
    ASSERT_EQ(::kill(pid_t(m_pid), c.signal), 0);
    for (qint64 renderer : renderers)
        ::kill(pid_t(renderer), c.signal);
    EXPECT_EQ(m_client->finish(), 0) << m_client->text();
    EXPECT_GE(m_client->findLine({"B:log ", " : controlEventReceived : "}), 0) << m_client->text();
    EXPECT_GE(m_client->findLine({"B:log ", " : startShutdown : "}), 0) << m_client->text();

    start();
    const QString shown = shownWindowLine();
    ASSERT_FALSE(shown.isEmpty()) << m_client->text();
    EXPECT_EQ(clientOf(rectFrom(windowField(shown, "rect"))), c.full) << shown.toStdString();
    EXPECT_EQ(waitForRealWindow(realText(c.full)), realText(c.full).toStdString()) << "where it was left";
    closeClient();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalledRealWindowTest,
                         ::testing::Values(EndingSignal{"sigterm", SIGTERM, QRect(40, 60, 900, 600), false},
                                           EndingSignal{"sigtermWithItsWebProcess", SIGTERM, QRect(50, 70, 880, 610), true},
                                           EndingSignal{"sigint", SIGINT, QRect(70, 50, 820, 640), false},
                                           EndingSignal{"sighup", SIGHUP, QRect(30, 80, 860, 620), false}),
                         [](const ::testing::TestParamInfo<EndingSignal>& info) { return std::string(info.param.name); });

}  // namespace
