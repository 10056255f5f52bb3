#pragma once
// Updates of the program, browser side. The page downloads the installer itself; this object
// tells nobody where it goes but remembers where the page announced it ("InitializeUpdate_
// UpdateInstaller" with "path", which also disarms), checks the downloaded file off the UI thread
// ("PrepareUpdate_UpdateInstaller" with "path"; the page hears the outcome as
// "UpdatePrepared_UpdaterProxy" with "status"), and runs it detached when the page asks
// ("RunUpdate_UpdateInstaller") or when the program closes with an armed installer. A run shuts
// the program down and starts the installer at most once per arming. At every start the Updater
// folder is emptied and removed, so an installer left from an earlier run never starts.
// Thread: the browser's UI thread, except prepare (a thread of the toolkit's pool); the armed and
// restart flags are atomic for that.

#include <QFileInfo>
#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <atomic>

#include "desktop/DesktopHost.h"
#include "ipc/ProcessMessageHandler.h"
#include "platform/cef/cef_base.h"

namespace Vorlyn {

class UpdateInstaller : public QObject, public ProcessMessageHandler, public virtual CefBase {
    Q_OBJECT
public:
    // The installer's file name inside the Updater folder.
    static constexpr const char* kInstallerName = "Updater.exe";

    // `host` (null: none) is shut down before an installer runs; it must outlive the installer.
    explicit UpdateInstaller(DesktopHost* host);
    ~UpdateInstaller() override;

    // Logs "UpdateInstallerArmInstaller" with "isArmed" and sets the flag.
    void armInstallerToRun(bool armed);
    // Logs "UpdateInstallerSetRestart" with "shouldRestart": whether the installer restarts the
    // program after upgrading.
    void enableVorlynRestart(bool restart);
    bool isArmedToRun() const { return m_armed; }
    bool isRestartEnabled() const { return m_restart; }
    // Checks `path` against the announced installer; when it is that file, arms with restart and
    // gives the platform's preparation. Any thread.
    bool prepare(const QString& path);
    // Starts an armed installer ("--mode unattended" and, with restart, "--unattendedmodeui minimal
    // --restartAfterUpgrade true", else "--unattendedmodeui none") after starting the program's
    // shutdown; unarmed, logs "blockUpdateNotSetToRun" and does nothing. False when an armed
    // installer is missing or could not start.
    bool run();
    // Logs "UpdateInstallerCleanup" and removes the Updater folder with everything in it.
    void cleanup();
    // Removes the folder and its contents, links removed as links and never followed; an entry
    // that cannot go is logged ("updateDirDeleteFailed") and the rest still go. True when the
    // folder is gone (also when there was none).
    static bool cleanDirectory(const QString& directory);

    bool onInitializeUpdate(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                            CefRefPtr<CefProcessMessage> message);
    bool onPrepareUpdate(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                         CefRefPtr<CefProcessMessage> message);
    bool onRunUpdate(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message);

signals:
    // A preparation the page asked for has finished and its outcome was sent.
    void prepared(bool status);

protected:
    void declareMessageCallbacks() override;
    // The platform's part of a preparation; runs on the pool thread.
    virtual bool doPrepWork() = 0;

private slots:
    void slotPrepFinished();

private:
    static bool isSameFile(const QFileInfo& given, const QFileInfo& expected);

    // Written on the UI thread; the pool task reads the copy it was started with.
    DesktopHost* const m_host;
    QFileInfo m_expected;
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_restart{false};
    QFutureWatcher<bool> m_watcher;
};

}  // namespace Vorlyn
