#include "win32/ScriptedUser.h"

#include "win32/Window.h"
#include "win32/WindowModel.h"

namespace Win32::ScriptedUser {

bool closeWindow(HWND window) { return PostMessageW(window, WM_CLOSE, 0, 0) != FALSE; }

void switchToAnotherProgram() { WindowModel::instance().clearForeground(); }

}  // namespace Win32::ScriptedUser
