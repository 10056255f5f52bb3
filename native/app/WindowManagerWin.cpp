#include "app/WindowManagerWin.h"

namespace Vorlyn {

WindowManagerWin::WindowManagerWin(const CefString& startUrl) : WindowManager(startUrl) {}

}  // namespace Vorlyn
