#pragma once
// The page's side of an update, in the renderer: where the installer must be downloaded to (the
// Updater folder's "Updater.exe"), the announcement of that path, the request to check the
// downloaded file and the request to run it, each a message to the browser's update installer
// ("InitializeUpdate_UpdateInstaller" and "PrepareUpdate_UpdateInstaller" with "path",
// "RunUpdate_UpdateInstaller" without payload). The check's outcome comes back as
// signalUpdatePrepared ("UpdatePrepared_UpdaterProxy" with "status"; missing: false). Sends are
// not checked: a page whose message could not leave simply hears nothing.
// Thread: the renderer thread.

#include <QObject>
#include <QString>

#include "ipc/ProcessMessageHandler.h"

namespace Vorlyn {

class UpdaterProxy : public QObject, public ProcessMessageHandler {
    Q_OBJECT
public:
    // Registers "UpdatePrepared_UpdaterProxy" with the process's router.
    explicit UpdaterProxy(QObject* parent);

    // Computed anew on each call; logged.
    QString getUpdaterPath() const;
    // Logs "updaterInit" and announces getUpdaterPath().
    void initialize();
    // Logs "updatePrepared" and asks for the file at `path` to be checked; true.
    bool prepareUpdate(const QString& path);
    // Logs "runUpdate" and asks for the installer to run; true.
    bool runUpdate();

    bool onUpdatePrepared(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                          CefRefPtr<CefProcessMessage> message);

signals:
    void signalUpdatePrepared(bool status);

protected:
    void declareMessageCallbacks() override;
};

}  // namespace Vorlyn
