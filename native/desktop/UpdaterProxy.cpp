/*
 * Sends the page's update requests to the browser process and turns the reply into a signal. The
 * path must be announced with initialize before prepareUpdate, because the browser refuses a file
 * when it has no expected path. Only the check is answered, later, through onUpdatePrepared.
 */
#include "desktop/UpdaterProxy.h"

#include "Util/src/LogStream.h"
#include "Util/src/Storage.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"
#include "desktop/UpdateInstaller.h"

namespace Vorlyn {

UpdaterProxy::UpdaterProxy(QObject* parent) : QObject(parent) {
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
}

void UpdaterProxy::declareMessageCallbacks() {
    registerMessageCallback(CefString("UpdatePrepared_UpdaterProxy"), this, &UpdaterProxy::onUpdatePrepared);
}

QString UpdaterProxy::getUpdaterPath() const {
    // The file name is the installer class's constant; a location "X/Updater" gives
    // "X/Updater/Updater.exe".
    const QString path =
        Storage::GetUpdaterLocation() + QLatin1Char('/') + QLatin1String(UpdateInstaller::kInstallerName);
    VORLYN_LOG(Logging::Info, "UpdaterProxy") << "Vorlyn updater staging area path: " << path;
    return path;
}

void UpdaterProxy::initialize() {
    VORLYN_LOG(Logging::Info, "UpdaterProxy").setEventName(QStringLiteral("updaterInit"));
    sendVariantMap({{QStringLiteral("path"), getUpdaterPath()}}, "InitializeUpdate_UpdateInstaller", PID_BROWSER);
}

bool UpdaterProxy::prepareUpdate(const QString& path) {
    VORLYN_LOG(Logging::Info, "UpdaterProxy").setEventName(QStringLiteral("updatePrepared"))
        << " - Preparing the update at location: " << path;
    sendVariantMap({{QStringLiteral("path"), path}}, "PrepareUpdate_UpdateInstaller", PID_BROWSER);
    // True means only that the request was passed on; the verdict arrives with
    // signalUpdatePrepared.
    return true;
}

bool UpdaterProxy::runUpdate() {
    VORLYN_LOG(Logging::Info, "UpdaterProxy").setEventName(QStringLiteral("runUpdate"))
        << " - Running Vorlyn update installation";
    // No path is sent: the browser runs the one it recorded at initialize.
    sendVariantMap({}, "RunUpdate_UpdateInstaller", PID_BROWSER);
    return true;
}

bool UpdaterProxy::onUpdatePrepared(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    emit signalUpdatePrepared(payloadBool(message, "status"));
    return true;
}

}  // namespace Vorlyn
