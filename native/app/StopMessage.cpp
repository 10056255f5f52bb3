/*
 * Writes and flushes the line before the box opens, because the box holds the call until it is
 * closed; an empty message leaves only the line.
 */
#include "app/StopMessage.h"

#include <cstdio>

#include "app/App.h"
#include "platform/win32/windows/MessageBox.h"

namespace Vorlyn {

void tellWhyTheProgramStops(const QString& line, const QString& message, HWND owner) {
    std::fprintf(stderr, "%s: %s\n", App::kExecutableName.toLocal8Bit().constData(), line.toLocal8Bit().constData());
    std::fflush(stderr);
    if (!message.isEmpty())
        MessageBoxW(owner, message.toStdWString().c_str(), App::kApplicationName.toStdWString().c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace Vorlyn
