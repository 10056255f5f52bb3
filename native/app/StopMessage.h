#pragma once
// What a person is told when the program cannot start or has to stop: one line on standard error
// ("tarsek-music: <line>"), for whoever started it from a terminal, and, where there is a display
// and a `message` (none for a process no person sees), a desktop message box with that text, titled
// with the program's name, with the error icon, over `owner` when one is given. The box stays until
// the person closes it (its button, Escape or its window's close button), and the call returns
// then; without a display it returns at once. The caller ends the program afterwards, with a status
// that is not 0.
// Thread: the main thread.

#include <QString>

#include "platform/win32/base/Types.h"

namespace Vorlyn {

void tellWhyTheProgramStops(const QString& line, const QString& message, HWND owner = nullptr);

}  // namespace Vorlyn
