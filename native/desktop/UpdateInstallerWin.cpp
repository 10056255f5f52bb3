/*
 * Adds the Windows part of the update installer: it registers for the page's messages when
 * constructed, and its preparation step always succeeds.
 */
#include "desktop/UpdateInstallerWin.h"

#include "Util/src/LogStream.h"
#include "ipc/ProcessMessageRouter.h"

namespace Vorlyn {

UpdateInstallerWin::UpdateInstallerWin(DesktopHost* host) : UpdateInstaller(host) { ProcessMessageRouter::instance().RegisterMessageHandler(this); }

bool UpdateInstallerWin::doPrepWork() {
    VORLYN_LOG(Logging::Info, "UpdateInstallerWin").setEventName(QStringLiteral("UpdateInstallerWinDoPrep"));
    return true;
}

}  // namespace Vorlyn
