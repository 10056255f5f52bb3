// The program's window as the X server shows it: a started client maps one top-level window named
// as the client names it, with the program's icon, on the screen it runs on (the full player at the
// size the client logs, inside the screen's work area and in its middle, less the frame and caption
// the model gives it); the page's mini player switch gives it the mini player's real size; a file
// dropped onto it reaches the page's dragged-files object; its close button shuts the client down;
// the next start with the same profile shows the full and the mini player where the window system
// last put them. The X server is asked with xwininfo and xprop, as another program would, and the
// window is moved as a window manager would; every wait has a deadline. Ended by a signal of the
// session or the terminal, the client quits in order and keeps the window's place, also when the
// session's signal ends its web process at the same time.
#include <gtest/gtest.h>

#include <QRect>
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

    E2e::ManagedDisplay m_display;
};

TEST_F(ManagedRealWindowTest, TheMiniPlayersPlacingAnsweredAfterTheFullPlayersLeavesTheFullPlayer) {
    ASSERT_TRUE(m_display.problem().isEmpty()) << m_display.problem().toStdString();
    startClient();
    ASSERT_TRUE(m_client->waitForLine({"B:window visible=1 "})) << m_client->text();
    const QString shown = m_client->lines()[m_client->findLine({"B:window visible=1 "})];
    const QString full = realText(clientOf(rectFrom(windowField(shown, "rect"))));
    EXPECT_EQ(waitForRealWindow(full), full.toStdString()) << "the full player, shown";
    const QStringList ids = windowsOf(m_client->pid(), kTitle);
    ASSERT_EQ(ids.size(), 1);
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
        configureLikeAWindowManager(ids[0], QRect(8, 31, 210, 210), c.lateAnswers);
        EXPECT_EQ(waitForRealWindow(full), full.toStdString()) << "the full player after the late answer\n"
                                                               << m_client->text();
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
