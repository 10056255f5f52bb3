/*
 * Reports a full disk on standard error first and then in a message box on a detached thread,
 * naming the folder and not the file.
 */
#include "app/DiskFullMessage.h"

#include <QFileInfo>

#include <cstdio>
#include <string>
#include <thread>

#include "app/App.h"
#include "platform/win32/windows/MessageBox.h"

namespace Vorlyn {

void tellOfAFullDisk(const QString& path) {
    // The file name is dropped: "/data/logs/a.txt" gives "/data/logs". A relative path is resolved
    // against the current directory.
    const QString folder = QFileInfo(path).absolutePath();
    std::fprintf(stderr, "%s: the disk is full: cannot write in the folder \"%s\"\n",
                 App::kExecutableName.toLocal8Bit().constData(), folder.toLocal8Bit().constData());
    std::fflush(stderr);
    const std::wstring text =
        QStringLiteral("The disk that holds the folder \"%1\" is full: what Tarsek Music keeps there (your "
                       "settings, the upload queue, downloads, the logs) cannot be written.\n\nMake room on the "
                       "disk; Tarsek Music goes on keeping them once there is room.")
            .arg(folder)
            .toStdWString();
    // Like the text, a string of its own that the thread copies, since the box can outlast this
    // call.
    const std::wstring caption = App::kApplicationName.toStdWString();
    // The box waits for the person; the reporting thread (the page's, the store's) must not.
    std::thread([text, caption] { MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR); })
        .detach();
}

}  // namespace Vorlyn
