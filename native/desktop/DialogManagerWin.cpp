/*
 * Runs the shell's folder browser in a pool task and reports the outcome through the base class's
 * answer methods, which therefore send from that pool thread.
 */
#include "desktop/DialogManagerWin.h"

#include <QtConcurrent>

#include <string>

#include "Util/src/LogStream.h"
#include "ipc/ProcessMessageRouter.h"
#include "platform/win32/base/Memory.h"
#include "platform/win32/windows/FolderBrowser.h"

namespace Vorlyn {

DialogManagerWin::DialogManagerWin(DesktopHost* host) : DialogManager(host) { ProcessMessageRouter::instance().RegisterMessageHandler(this); }

void DialogManagerWin::browseForDirectory(const QString& description, bool allowDirCreation) {
    // The manager lives as long as the browser process; the task holds a reference all the same.
    CefRefPtr<DialogManagerWin> self(this);
    // The description is captured by value, since the caller's reference may be gone when the task
    // runs.
    QtConcurrent::run([self, description, allowDirCreation] {
        self->runBrowseForDirectory(description, allowDirCreation);
    });
}

void DialogManagerWin::runBrowseForDirectory(const QString& description, bool allowDirCreation) {
    VORLYN_LOG(Logging::Info, "DialogManagerWin").setEventName(QStringLiteral("runBrowseForDirectory"));
    const std::wstring title = description.toStdWString();
    wchar_t path[MAX_PATH] = {};
    BROWSEINFOW info;
    info.hwndOwner = m_host ? static_cast<HWND>(m_host->mainWindowHandle()) : nullptr;
    // The shell puts the display name in this buffer; the full path overwrites it below.
    info.pszDisplayName = path;
    info.lpszTitle = title.c_str();
    info.ulFlags = allowDirCreation ? BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE : BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
    if (!item) {
        directorySelectCancelled();
        return;
    }
    // A chosen item with no file system path counts as a cancellation.
    if (SHGetPathFromIDListW(item, path))
        directorySelected(QString::fromWCharArray(path));
    else
        directorySelectCancelled();
    // The caller owns the returned item list and must free it.
    CoTaskMemFree(item);
}

}  // namespace Vorlyn
