#pragma once
// The Windows form of the browser's desktop services: it shows a file in the file manager. The
// path is handed on as the page gave it (this system's paths need no separator conversion).
// Thread: the browser's UI thread.

#include "desktop/BrowserExternalDesktopServices.h"

namespace Vorlyn {

class BrowserExternalDesktopServicesWin : public BrowserExternalDesktopServices {
public:
    using BrowserExternalDesktopServices::BrowserExternalDesktopServices;

    // Nothing at the path (neither file nor folder): WARNING "revealFileDoesNotExist" and nothing
    // starts. The file manager's start is not consulted.
    void revealFileInOSExplorer(const QString& path) override;

private:
    IMPLEMENT_REFCOUNTING(BrowserExternalDesktopServicesWin);
};

}  // namespace Vorlyn
