#pragma once
// Runs the real program as a user would, in a throw-away profile: its own home, configuration and
// data folders and a private runtime folder for the local peers' sockets and lock files, so the
// tests never meet a program or profile of anyone else. Children inherit the profile through the
// environment. A started program's output and error lines are collected as they come; every wait
// has a deadline and says what it waited for.

#include <QDir>
#include <QString>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <cstdlib>

#include "Util/ProcessSupport.h"
#include "support/ProcessFacts.h"
#include "Util/TempHomeAndLogLines.h"

namespace Vorlyn::Fixture {

// The deadline of a wait on a started program: a sanitized client on a loaded machine took 20 s to
// start its renderer and more than 30 s to ask for its start page.
constexpr int kProgramWaitMs = 90000;

// Waits for a condition that another thread of this process makes true (no event tells of it):
// asks every 10 ms while the event loop runs, until `timeoutMs` has passed; returns `done()`.
inline bool pollUntil(const std::function<bool()>& done, int timeoutMs = kProgramWaitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}

// The renderers the browser `browserPid` started that are still there: WebKit's web processes,
// whose process name says so (cut to the system's 15 characters).
inline QList<qint64> webProcessesOf(qint64 browserPid) {
    QList<qint64> found;
    for (long pid : childProcesses(browserPid, "WebKitWebProcess"))
        found << pid;
    return found;
}

// The renderer the browser `browserPid` started, or 0.
inline qint64 rendererOf(qint64 browserPid) { return webProcessesOf(browserPid).value(0); }

class Profile {
public:
    Profile() {
        application();
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv("TMPDIR", runtime().toUtf8().constData(), 1);
        setenv("XDG_RUNTIME_DIR", runtime().toUtf8().constData(), 1);
        setenv("LANG", "en_US.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        unsetenv("VORLYN_START");
        unsetenv("TARSEK_TEST_SCENARIO");
        unsetenv("TARSEK_SERVICE_CONFIG");
    }
    QString home() const { return m_home.path(); }
    QString runtime() const { return m_home.path() + "/run"; }
    QString appFolder() const { return m_home.appFolder(); }
    QString logs() const { return appFolder() + "/Logs"; }
    QString store() const { return appFolder() + "/Data/Local Storage"; }
    QString logText(const QString& name) const {
        QFile file(logs() + "/" + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Every log file of a role, the live one and the archived ones, oldest name first.
    QString roleLogs(const QString& role) const {
        QString text;
        for (const QString& name : QDir(logs()).entryList({"TarsekMusic-" + role + "*.log"}, QDir::Files, QDir::Name))
            text += logText(name);
        return text;
    }

private:
    TempHome m_home;
};

class Program {
public:
    Program(const QString& program, const QStringList& arguments) {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { collect(QProcess::StandardOutput); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { collect(QProcess::StandardError); });
        QObject::connect(&m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished),
                         [this] { m_elapsedAtExit = m_clock.elapsed(); });
        m_clock.start();
        m_process.start(program, arguments);
    }
    ~Program() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }

    // Writes one line to the program's standard input.
    void command(const QByteArray& line) { m_process.write(line + '\n'); }

    // Waits until the program has ended; its exit code, or -1 when it did not end in time (or crashed).
    int finish(int timeoutMs = kProgramWaitMs) {
        if (!waitUntil([this] { return m_elapsedAtExit >= 0; }, timeoutMs))
            return -1;
        collect(QProcess::StandardOutput);
        collect(QProcess::StandardError);
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    // Milliseconds from the start to the end, as the test's event loop learnt of it.
    qint64 runMs() const { return m_elapsedAtExit; }

    // Waits for an output line containing every one of `parts`; false when none came in time.
    bool waitForLine(const QStringList& parts, int timeoutMs = kProgramWaitMs) {
        return waitUntil([&] { return findLine(parts) >= 0; }, timeoutMs);
    }
    int findLine(const QStringList& parts, int from = 0) const {
        for (int i = from; i < m_lines.size(); ++i) {
            bool all = true;
            for (const QString& part : parts)
                all = all && m_lines[i].contains(part);
            if (all)
                return i;
        }
        return -1;
    }
    int countLines(const QStringList& parts) const {
        int count = 0;
        for (int i = findLine(parts); i >= 0; i = findLine(parts, i + 1))
            ++count;
        return count;
    }
    qint64 pid() const { return m_process.processId(); }
    // The signal that ended the program, 0 when it exited (or still runs).
    int endSignal() const {
        return m_elapsedAtExit >= 0 && m_process.exitStatus() == QProcess::CrashExit ? m_process.exitCode() : 0;
    }
    const QStringList& lines() const { return m_lines; }
    const QStringList& errors() const { return m_errors; }
    std::string text() const { return (m_lines + m_errors).join('\n').toStdString(); }

private:
    void collect(QProcess::ProcessChannel channel) {
        m_process.setReadChannel(channel);
        QStringList& into = channel == QProcess::StandardOutput ? m_lines : m_errors;
        while (m_process.canReadLine())
            into << QString::fromUtf8(m_process.readLine()).chopped(1);
        if (m_process.state() == QProcess::NotRunning && m_process.bytesAvailable() > 0)
            into << QString::fromUtf8(m_process.readAll());
    }

    QProcess m_process;
    QElapsedTimer m_clock;
    qint64 m_elapsedAtExit = -1;
    QStringList m_lines;
    QStringList m_errors;
};

}  // namespace Vorlyn::Fixture
