/*
 * Checks a downloaded installer and later starts it as a separate program. Three page messages
 * drive it in order: one records the expected path and disarms, one checks the file on a pool
 * thread and arms on a match, and one runs it. The armed flag links the last two steps, since run
 * takes it back and starts nothing without it. The outcome of a check returns through the future
 * watcher, whose slot sends it to the page. Cleaning the updater folder is separate from this
 * sequence.
 */
#include "desktop/UpdateInstaller.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QtConcurrent>

#include <string>
#include <vector>

#include "Util/src/LogStream.h"
#include "Util/src/Storage.h"
#include "ipc/ProcessMessageUtil.h"
#include "platform/win32/shell/Shell.h"

namespace Vorlyn {

UpdateInstaller::UpdateInstaller(DesktopHost* host) : m_host(host) {
    // The watcher signals through the event loop of its own thread, so the slot runs there and not
    // on the pool thread.
    connect(&m_watcher, &QFutureWatcher<bool>::finished, this, &UpdateInstaller::slotPrepFinished);
}

UpdateInstaller::~UpdateInstaller() {
    // A preparation still running reads this object's flags.
    m_watcher.disconnect(this);
    m_watcher.waitForFinished();
}

void UpdateInstaller::declareMessageCallbacks() {
    registerMessageCallback(CefString("InitializeUpdate_UpdateInstaller"), this, &UpdateInstaller::onInitializeUpdate);
    registerMessageCallback(CefString("PrepareUpdate_UpdateInstaller"), this, &UpdateInstaller::onPrepareUpdate);
    registerMessageCallback(CefString("RunUpdate_UpdateInstaller"), this, &UpdateInstaller::onRunUpdate);
}

void UpdateInstaller::armInstallerToRun(bool armed) {
    VORLYN_LOG(Logging::Info, "UpdateInstaller")
        .setEventName(QStringLiteral("UpdateInstallerArmInstaller"))
        .addMetadata(QStringLiteral("isArmed"), armed);
    m_armed = armed;
}

void UpdateInstaller::enableVorlynRestart(bool restart) {
    VORLYN_LOG(Logging::Info, "UpdateInstaller")
        .setEventName(QStringLiteral("UpdateInstallerSetRestart"))
        .addMetadata(QStringLiteral("shouldRestart"), restart);
    m_restart = restart;
}

bool UpdateInstaller::onInitializeUpdate(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    const QString path = payloadString(message, "path");
    // An empty path gives an empty QFileInfo, which isSameFile refuses, so no file passes the
    // check until a path has been announced.
    m_expected = path.isEmpty() ? QFileInfo() : QFileInfo(path);
    // Disarming keeps an approval given for the previous path from applying to the new one.
    armInstallerToRun(false);
    enableVorlynRestart(false);
    return true;
}

bool UpdateInstaller::onPrepareUpdate(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    // The path is read here and copied into the task, which therefore does not need the message to
    // stay alive.
    const QString path = payloadString(message, "path");
    // Only the newest preparation is reported; an earlier one still finishes.
    m_watcher.setFuture(QtConcurrent::run([this, path] { return prepare(path); }));
    return true;
}

bool UpdateInstaller::onRunUpdate(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    run();
    return true;
}

bool UpdateInstaller::isSameFile(const QFileInfo& given, const QFileInfo& expected) {
    if (expected.filePath().isEmpty())
        return false;
    // Equal spelling settles it without touching the disk. Otherwise resolved paths are compared,
    // so "a/./Updater.exe" matches "a/Updater.exe" when the file exists.
    if (given.filePath() == expected.filePath())
        return true;
    // Letter case counts: this system's file names are case-sensitive.
    const QString canonical = given.canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist; without the first test, two
    // missing files would have equal canonical paths.
    return !canonical.isEmpty() && given.size() == expected.size() && canonical == expected.canonicalFilePath();
}

bool UpdateInstaller::prepare(const QString& path) {
    VORLYN_LOG(Logging::Info, "UpdateInstaller").setEventName(QStringLiteral("UpdateInstallerPrepare"));
    const QFileInfo given(path);
    if (path.isEmpty() || !given.exists()) {
        VORLYN_LOG(Logging::Error, "UpdateInstaller").setEventName(QStringLiteral("updateNotFoundToPrepare"));
        VORLYN_LOG(Logging::Info, "UpdateInstaller") << "Could not find updater at path: " << path;
        return false;
    }
    const QFileInfo expected = m_expected;
    if (!isSameFile(given, expected)) {
        VORLYN_LOG(Logging::Error, "UpdateInstaller").setEventName(QStringLiteral("prepUpdatePathIncorrect"));
        VORLYN_LOG(Logging::Info, "UpdateInstaller")
            << "Given updater path: " << given.absoluteFilePath()
            << " doesn't match expected: " << expected.absoluteFilePath();
        return false;
    }
    // Reached only after both checks, so a missing or different file arms nothing.
    armInstallerToRun(true);
    enableVorlynRestart(true);
    return doPrepWork();
}

void UpdateInstaller::slotPrepFinished() {
    // The future has finished by now, so result() does not block.
    const bool status = m_watcher.future().result();
    sendVariantMap({{QStringLiteral("status"), status}}, "UpdatePrepared_UpdaterProxy", PID_RENDERER);
    emit prepared(status);
}

bool UpdateInstaller::run() {
    VORLYN_LOG(Logging::Info, "UpdateInstaller").setEventName(QStringLiteral("UpdateInstallerRun"));
    // Reading and clearing the flag in one step lets only one caller use an arming. A second call
    // finds false and returns true, since having nothing to run is not a failure. The arming is
    // spent even if a later step fails.
    if (!m_armed.exchange(false)) {
        VORLYN_LOG(Logging::Info, "UpdateInstaller").setEventName(QStringLiteral("blockUpdateNotSetToRun"));
        return true;
    }
    // The static exists asks the file system again instead of relying on what m_expected may have
    // cached. A missing installer ends the run before the shutdown begins.
    if (m_expected.filePath().isEmpty() || !QFileInfo::exists(m_expected.absoluteFilePath())) {
        VORLYN_LOG(Logging::Error, "UpdateInstaller").setEventName(QStringLiteral("updaterDoesntExist"))
            << "Unable to find update installer at expected path.";
        VORLYN_LOG(Logging::Debug, "UpdateInstaller") << m_expected.absoluteFilePath() << " does not exist";
        return false;
    }
    QStringList arguments{QStringLiteral("--mode"), QStringLiteral("unattended")};
    if (m_restart) {
        VORLYN_LOG(Logging::Info, "UpdateInstaller").setEventName(QStringLiteral("restartVorlynAfterUpdate"));
        arguments << QStringLiteral("--unattendedmodeui") << QStringLiteral("minimal")
                  << QStringLiteral("--restartAfterUpgrade") << QStringLiteral("true");
    } else {
        VORLYN_LOG(Logging::Info, "UpdateInstaller").setEventName(QStringLiteral("updateRunSilently"));
        arguments << QStringLiteral("--unattendedmodeui") << QStringLiteral("none");
    }
    VORLYN_LOG(Logging::Info, "UpdateInstaller").setEventName(QStringLiteral("shutdownForUpdate"));
    // The armed flag is already cleared, so if the shutdown leads back into run, that call stops
    // at the exchange.
    if (m_host)
        m_host->startShutdown();
    VORLYN_LOG(Logging::Info, "UpdateInstaller")
        .setEventName(QStringLiteral("updateProcessStart"))
        .addMetadata(QStringLiteral("updaterArgs"), arguments.join(QLatin1Char(' ')));
    // The joined string above is only for the log; the program is given each argument as its own
    // element.
    std::vector<std::wstring> wide;
    for (const QString& argument : arguments)
        wide.push_back(argument.toStdWString());
    // Detached: the installer replaces this program and so must outlive it.
    const bool started = Win32::startDetachedProgram(m_expected.absoluteFilePath().toStdWString(), wide);
    if (!started)
        VORLYN_LOG(Logging::Error, "UpdateInstaller").setEventName(QStringLiteral("updaterStartFailed"))
            << "Unable to start process to run update installer";
    return started;
}

void UpdateInstaller::cleanup() {
    VORLYN_LOG(Logging::Info, "UpdateInstaller").setEventName(QStringLiteral("UpdateInstallerCleanup"));
    const QString folder = Storage::GetUpdaterLocation();
    // QDir takes an empty path as the current directory, so without this test cleanDirectory would
    // empty the working directory.
    if (!folder.isEmpty())
        cleanDirectory(folder);
}

bool UpdateInstaller::cleanDirectory(const QString& directory) {
    QDir dir(directory);
    if (!dir.exists())
        return true;
    // Hidden and system entries are listed too, because one left behind would make the final rmdir
    // fail. Leaving out "." and ".." keeps the recursion from climbing to the parent or looping.
    const QFileInfoList entries = dir.entryInfoList(
        QDir::Files | QDir::Hidden | QDir::System | QDir::AllDirs | QDir::NoDotAndDotDot, QDir::DirsFirst);
    for (const QFileInfo& entry : entries) {
        // With "sub/a.txt" and "Updater.exe", sub is emptied and removed first, then the file. If
        // a.txt cannot go, both a.txt and sub are logged, Updater.exe is still removed, and the
        // outer call returns false.
        const bool removed = entry.isDir() && !entry.isSymLink() ? cleanDirectory(entry.absoluteFilePath())
                                                                 : QFile::remove(entry.absoluteFilePath());
        if (!removed)
            VORLYN_LOG(Logging::Info, "UpdateInstaller").setEventName(QStringLiteral("updateDirDeleteFailed"))
                << " Could not delete file: " << entry.absoluteFilePath();
    }
    // rmdir removes only an empty folder, so its result also tells whether each entry went.
    return dir.rmdir(dir.absolutePath());
}

}  // namespace Vorlyn
