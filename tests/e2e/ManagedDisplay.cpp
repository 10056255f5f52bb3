/*
 * Starts a private X server, points this process's environment at it, then runs a window manager
 * there until the root window shows that one has taken over. The constructor reports failure
 * through m_problem instead of throwing, so a caller reads problem() first. The destructor stops
 * both processes and puts the saved environment back. Programs started in between inherit the new
 * display.
 */
#include "e2e/ManagedDisplay.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

#include "e2e/RealWindows.h"
#include "app/ProgramFixture.h"

namespace E2e {

namespace {

// Bounds each single wait, not the whole start; the destructor also gives a process this long to
// obey terminate().
constexpr int kStartMs = 30000;

QProcessEnvironment withoutSanitizerRuntime() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_PRELOAD"));
    return environment;
}

}  // namespace

ManagedDisplay::ManagedDisplay(const QSize& size) : m_display(qgetenv("DISPLAY")), m_authority(qgetenv("XAUTHORITY")) {
    const QString manager = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (manager.isEmpty()) {
        m_problem = QStringLiteral("no window manager (openbox) is installed");
        return;
    }
    m_server.setProcessEnvironment(withoutSanitizerRuntime());
    // The server writes the number of the display it took once it takes connections.
    m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                            QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height())});
    QByteArray number;
    // The number may arrive in pieces, so reading goes on to the newline; a wait that fails, by
    // timeout or by the server's end, leaves the loop without one.
    while (!number.contains('\n') && m_server.waitForReadyRead(kStartMs))
        number += m_server.readAllStandardOutput();
    if (!number.contains('\n')) {
        m_problem = QStringLiteral("the virtual X server did not start: ") + QString::fromUtf8(m_server.readAllStandardError());
        return;
    }
    // Output of "99\n" gives ":99".
    qputenv("DISPLAY", ":" + number.trimmed());
    qunsetenv("XAUTHORITY");
    // Copies the environment as it is now, so it must follow the change of DISPLAY, or the manager
    // would start on the old display.
    m_manager.setProcessEnvironment(withoutSanitizerRuntime());
    m_manager.setProcessChannelMode(QProcess::MergedChannels);
    const auto managed = [] {
        return runXTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
            .contains(QStringLiteral("window id"));
    };
    // On a loaded machine openbox has now and then ended at its start with status 1: it is started
    // once more then, and what it said is kept for the failure.
    QString said;
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_manager.start(manager, QStringList());
        Vorlyn::Fixture::pollUntil([&] { return managed() || m_manager.state() == QProcess::NotRunning; }, kStartMs);
        if (managed())
            return;
        // Still running but not managing means the wait ran out; only a manager that ended is
        // started again.
        if (m_manager.state() != QProcess::NotRunning)
            break;
        said += QStringLiteral("[ended with status %1: %2] ")
                    .arg(m_manager.exitCode())
                    .arg(QString::fromUtf8(m_manager.readAllStandardOutput()).trimmed());
    }
    m_problem = QStringLiteral("the window manager did not take the screen ") + said;
}

ManagedDisplay::~ManagedDisplay() {
    // The manager goes first, being a client of the server.
    for (QProcess* process : {&m_manager, &m_server}) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(kStartMs))
                process->kill();
            process->waitForFinished();
        }
    }
    if (m_display.isNull())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", m_display);
    if (!m_authority.isNull())
        qputenv("XAUTHORITY", m_authority);
}

}  // namespace E2e
