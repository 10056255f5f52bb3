/*
 * Shows an existing file or folder in the file manager, within the base class's limit on starts.
 */
#include "desktop/BrowserExternalDesktopServicesWin.h"

#include <QFileInfo>

#include "Util/src/LogStream.h"
#include "platform/win32/shell/Shell.h"

namespace Vorlyn {

void BrowserExternalDesktopServicesWin::revealFileInOSExplorer(const QString& path) {
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        VORLYN_LOG(Logging::Warning, "BrowserExternalDesktopServicesWin")
            .setEventName(QStringLiteral("revealFileDoesNotExist"));
        VORLYN_LOG(Logging::Trace, "BrowserExternalDesktopServicesWin") << "File path: " << path;
        return;
    }
    // Asked last, because an admitted start is counted: a missing path uses up none.
    if (admitLaunch())
        Win32::revealInFileManager(path.toStdWString());
}

}  // namespace Vorlyn
