#pragma once
// The Windows form of the update installer: its preparation has nothing to add to the check of
// the file. Registers with the process's router when made.
// Thread: as UpdateInstaller.

#include "desktop/UpdateInstaller.h"

namespace Vorlyn {

class UpdateInstallerWin : public UpdateInstaller {
    Q_OBJECT
public:
    explicit UpdateInstallerWin(DesktopHost* host);

protected:
    // Logs "UpdateInstallerWinDoPrep"; true.
    bool doPrepWork() override;

private:
    IMPLEMENT_REFCOUNTING(UpdateInstallerWin);
};

}  // namespace Vorlyn
