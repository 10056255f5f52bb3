#pragma once
// The user of the window model, as tests script them: what a person would do to the program's
// windows. Each action reaches the program the way the system delivers it (a message in the
// window's queue, a change of the foreground), so the program handles it on its own thread.
// Thread: any.

#include "win32/Types.h"

namespace Win32::ScriptedUser {

// Clicks the window's close button: WM_CLOSE is posted to it. False when there is no such window.
bool closeWindow(HWND window);
// Switches to another program, which takes the foreground from every window of this process.
void switchToAnotherProgram();

}  // namespace Win32::ScriptedUser
