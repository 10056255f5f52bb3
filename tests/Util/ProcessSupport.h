#pragma once
// Fixtures of the tests that meet a second process: the application object the event loop needs,
// a folder of local sockets and lock files of the test's own, a bounded wait on the event loop, and
// a child program whose output lines the test takes as they come.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <functional>

namespace Vorlyn::Fixture {

// Generous: these waits end as soon as the awaited thing happens, and a loaded machine running the
// sanitized build can take many seconds to start a process.
constexpr int kWaitMs = 30000;

// The process's application object, made once and kept (tests share one process when run together).
inline QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "util_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Runs the event loop until `done` holds or `timeoutMs` has passed; returns `done()`.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(int(qMax<qint64>(1, deadline.remainingTime())));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Points the user's runtime folder (where peers keep their sockets and lock files) and the
// temporary folder at a folder of this test's own, so tests running side by side never meet each
// other's peers. Children inherit it.
class PrivateTempFolder {
public:
    PrivateTempFolder() : m_previous{qgetenv(kVariables[0]), qgetenv(kVariables[1])} {
        for (const char* variable : kVariables)
            setenv(variable, m_dir.path().toUtf8().constData(), 1);
    }
    ~PrivateTempFolder() {
        for (int i = 0; i < 2; ++i) {
            if (m_previous[i].isNull())
                unsetenv(kVariables[i]);
            else
                setenv(kVariables[i], m_previous[i].constData(), 1);
        }
    }
    QString path() const { return m_dir.path(); }

private:
    static constexpr const char* kVariables[2] = {"TMPDIR", "XDG_RUNTIME_DIR"};
    QByteArray m_previous[2];
    QTemporaryDir m_dir;
};

// A child program started with `arguments`; its standard error goes to the test's, its output
// lines are collected as they arrive.
class Child {
public:
    Child(const QString& program, const QStringList& arguments) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_lines << QString::fromUtf8(m_process.readLine()).chopped(1);
        });
        m_process.start(program, arguments);
    }
    ~Child() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }

    void command(const QByteArray& line) { m_process.write(line + '\n'); }

    // The first collected line that begins with `prefix`, taken out of the collection (so repeated
    // calls return such lines in their order); waits for it. A null text when none came in time.
    QString take(const QString& prefix, int timeoutMs = kWaitMs) {
        QString found;
        waitUntil(
            [&] {
                for (int i = 0; i < m_lines.size(); ++i) {
                    if (m_lines[i].startsWith(prefix)) {
                        found = m_lines.takeAt(i);
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    // The rest of the line after "<prefix> ", percent-decoded.
    QString takeText(const QString& prefix) {
        const QString line = take(prefix + QLatin1Char(' '));
        return line.isNull() ? QString()
                             : QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(prefix.size() + 1).toUtf8()));
    }
    // Asks, then waits for the answer line beginning with `answerPrefix`.
    QString ask(const QByteArray& line, const QString& answerPrefix) {
        command(line);
        return take(answerPrefix);
    }

    // Ends the child with SIGKILL, as a crash would, and waits for it.
    void kill() {
        m_process.kill();
        waitUntil([this] { return m_process.state() == QProcess::NotRunning; });
    }
    // Asks the child to quit and waits; its exit code (-1 when it did not end in time).
    int quit() {
        command("quit");
        if (!waitUntil([this] { return m_process.state() == QProcess::NotRunning; }))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    const QStringList& lines() const { return m_lines; }

private:
    QProcess m_process;
    QStringList m_lines;
};

}  // namespace Vorlyn::Fixture
