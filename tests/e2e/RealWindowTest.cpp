// The program's window as the X server shows it: a started client maps one top-level window named
// as the client names it, with the program's icon, at its geometry (the default of a new profile, less the frame and
// caption the model gives it); the page's mini player switch gives it the mini player's real size;
// a file dropped onto it reaches the page's dragged-files object; its close button shuts the
// client down. The X server is asked with xwininfo and xprop, as another program would; every wait
// has a deadline.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

#include "app/ProgramFixture.h"
#include "e2e/ProgramPaths.h"

using namespace Vorlyn;
using Fixture::Program;

namespace {

using E2e::kObserved;
using E2e::kProgram;
using E2e::kStandin;

const QString kTitle = QStringLiteral("Tarsek Music");

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000))
        return QStringLiteral("(%1 did not answer)").arg(program);
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// The top-level windows named `name` of the process `pid` (other tests' clients may share the X
// server), by their X ids.
QStringList windowsOf(qint64 pid, const QString& name) {
    QStringList ids;
    const QString tree = run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    const QRegularExpression line(QStringLiteral("^\\s*(0x[0-9a-f]+) \"([^\"]*)\""));
    for (const QString& each : tree.split('\n')) {
        const QRegularExpressionMatch m = line.match(each);
        if (m.hasMatch() && m.captured(2) == name &&
            run(QStringLiteral("xprop"), {QStringLiteral("-id"), m.captured(1), QStringLiteral("_NET_WM_PID")})
                .contains(QStringLiteral("= %1").arg(pid)))
            ids << m.captured(1);
    }
    return ids;
}

// "<x>,<y> <width>x<height>" of the viewable top-level window named `name` of the process `pid`, or
// what the X server said when there is none (or not one).
QString realWindow(qint64 pid, const QString& name) {
    const QStringList ids = windowsOf(pid, name);
    if (ids.size() != 1)
        return QStringLiteral("%1 windows named %2").arg(ids.size()).arg(name);
    const QString text = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), ids[0]});
    const auto field = [&text](const char* label) {
        const QRegularExpressionMatch m =
            QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s*(\\S+)")).match(text);
        return m.hasMatch() ? m.captured(1) : QString();
    };
    if (field("Map State") != QLatin1String("IsViewable"))
        return text.trimmed();
    return QStringLiteral("%1,%2 %3x%4")
        .arg(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
}

class RealWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_standin = std::make_unique<Program>(kStandin, QStringList{"--demo-steps", "none"});
        ASSERT_TRUE(m_standin->waitForLine({"port "})) << m_standin->text();
        m_port = m_standin->lines()[m_standin->findLine({"port "})].mid(5).toInt();
        qputenv("TARSEK_TEST_SCENARIO", "commands");
        m_client = std::make_unique<Program>(
            kObserved, QStringList{QStringLiteral("--host-resolver-rules=MAP * 127.0.0.1:%1").arg(m_port),
                                   QStringLiteral("--extra-ca-file=" TARSEK_TEST_CERTS "/ca.pem")});
        qunsetenv("TARSEK_TEST_SCENARIO");
        m_pid = m_client->pid();
    }
    void TearDown() override {
        if (m_client->finish(0) == -1) {
            Program killer(kProgram, {"--killAll"});
            killer.finish();
            m_client->finish();
        }
    }
    // Waits until the real window is `expected`; what it was last otherwise.
    std::string waitForRealWindow(const QString& expected) {
        QString seen;
        Fixture::pollUntil([&] { return (seen = realWindow(m_pid, kTitle)) == expected; });
        return seen.toStdString();
    }

    Fixture::Profile m_profile;
    std::unique_ptr<Program> m_standin;
    std::unique_ptr<Program> m_client;
    int m_port = 0;
    qint64 m_pid = 0;
};

TEST_F(RealWindowTest, TheWindowIsRealSizedByTheMiniPlayerTakesDropsAndClosesTheClient) {
    ASSERT_TRUE(m_client->waitForLine({"B:window visible=1 rect=320,120,1600,920"})) << m_client->text();
    // The model's rectangle less a frame of 8 on each side and a caption of 23 above.
    EXPECT_EQ(waitForRealWindow("328,151 1264x761"), "328,151 1264x761") << "the full player, shown";
    const QStringList ids = windowsOf(m_pid, kTitle);
    ASSERT_EQ(ids.size(), 1);
    EXPECT_TRUE(run(QStringLiteral("xprop"), {QStringLiteral("-id"), ids[0], QStringLiteral("_NET_WM_ICON")})
                    .contains(QStringLiteral("Icon (48 x 48)")))
        << "the window shows the program's icon";

    m_client->command("script Native.Core.Window.DisableMiniPlayer(false); Native.Core.Window.SwitchToMiniPlayer();");
    // The mini player's rectangle {0, 226, 0, 249}: a client area of 210 x 210.
    EXPECT_EQ(waitForRealWindow("8,31 210x210"), "8,31 210x210") << "the mini player\n" << m_client->text();
    m_client->command("script Native.Core.Window.SwitchToFullPlayer();");
    EXPECT_EQ(waitForRealWindow("328,151 1264x761"), "328,151 1264x761") << "back to the full player";

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Dropped Track \u00e9.mp3"));
    m_client->command("drop " + file.toUtf8());
    ASSERT_TRUE(m_client->waitForLine({"B:dropped=1"})) << m_client->text();
    m_client->command(
        "script (function poll() { var f = Native.FileSystem.getFilesDraggedToBrowser();"
        " if (f.length) console.log('window: dragged ' + f.join('|')); else setTimeout(poll, 20); })();");
    EXPECT_TRUE(m_client->waitForLine({"B:log ", " : JsConsole : ", "window: dragged " + file}))
        << "the page's dragged-files object has the file\n" << m_client->text();

    m_client->command("close");
    EXPECT_EQ(m_client->finish(), 0) << m_client->text();
    EXPECT_GE(m_client->findLine({"B:log ", " : startShutdown : "}), 0) << m_client->text();
}

}  // namespace
