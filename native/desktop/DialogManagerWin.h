#pragma once
// The Windows form of the page's dialogs: the folder browser of the shell, shown on a thread of
// the toolkit's pool so the UI thread stays free (two requests show two browsers), with a button
// for a new folder when the page allows it. Registers with the process's router when made.
// Thread: requests on the browser's UI thread; the browser and its answer on the pool thread.

#include "desktop/DialogManager.h"

namespace Vorlyn {

class DialogManagerWin : public DialogManager {
public:
    explicit DialogManagerWin(DesktopHost* host);

    void browseForDirectory(const QString& description, bool allowDirCreation) override;

private:
    void runBrowseForDirectory(const QString& description, bool allowDirCreation);

    IMPLEMENT_REFCOUNTING(DialogManagerWin);
};

}  // namespace Vorlyn
