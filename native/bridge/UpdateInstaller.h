#pragma once
// Downloaded updates of the program: the folder they are kept in, whether one is armed to run when
// the program closes, and its run. Nothing downloads an update yet, so a run finds no installer:
// it records the request and starts nothing.
// Thread: the browser's UI thread.

#include "platform/cef/cef_base.h"

namespace Vorlyn {

class UpdateInstaller : public virtual CefBase {
public:
    // Logs "UpdateInstallerCleanup" and deletes every file in the "Updater" folder; a file that
    // cannot be deleted is logged ("UpdateInstallerCleanupFailed") and the rest still go.
    void cleanup();
    // Logs "UpdateInstallerArmInstaller" with "isArmed" and sets the flag.
    void armInstallerToRun(bool armed);
    bool isArmedToRun() const { return m_armed; }
    // Whether the installer restarts the program after upgrading.
    void enableVorlynRestart(bool restart) { m_restart = restart; }
    // Logs "updateInstallerRun" with "isArmed" and "restart"; there is no installer to start.
    void run();

private:
    bool m_armed = false;
    bool m_restart = true;
};

// The Windows form of the update installer.
class UpdateInstallerWin : public UpdateInstaller {
private:
    IMPLEMENT_REFCOUNTING(UpdateInstallerWin);
};

}  // namespace Vorlyn
