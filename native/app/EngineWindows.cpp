#include "app/EngineWindows.h"

#include "platform/cef/cef_integration.h"
#include "platform/win32/system/Process.h"
#include "platform/win32/windows/Window.h"
#include "platform/win32/windows/WindowModel.h"
#include "platform/win32/windows/WindowView.h"

namespace Vorlyn {

namespace {

const wchar_t kBrowserWindowClass[] = L"CefBrowserWindow";

void drainWindowMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

cef_window_handle_t createBrowserWindow(const CefWindowInfo& info) {
    return CreateWindowExW(info.ex_style, kBrowserWindowClass, info.window_name.ToWString().c_str(), info.style,
                           info.x, info.y, info.width, info.height, static_cast<HWND>(info.parent_window), nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

void destroyBrowserWindow(cef_window_handle_t window) {
    // Gone already when its parent went first.
    if (IsWindow(static_cast<HWND>(window)))
        DestroyWindow(static_cast<HWND>(window));
}

// The user closed the engine's top-level window of a browser: to the program that is a close of
// its own window, which its window procedure handles as the user's close (shutdown, then the
// browser). A browser without a window of the program around it is left to the engine.
bool closeProgramWindow(cef_window_handle_t browserWindow) {
    HWND programWindow = GetParent(static_cast<HWND>(browserWindow));
    return programWindow && PostMessageW(programWindow, WM_CLOSE, 0, 0) != FALSE;
}

// A browser's view fills the real window of the program's window it was made in.
GtkWidget* browserHost(cef_window_handle_t browserWindow) {
    HWND programWindow = GetParent(static_cast<HWND>(browserWindow));
    return programWindow ? Win32::WindowView::gtkWindowOf(programWindow) : nullptr;
}

}  // namespace

void connectEngineToWindows() {
    WNDCLASSEXW windowClass;
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kBrowserWindowClass;
    RegisterClassExW(&windowClass);
    CefSetWindowFactory(createBrowserWindow, destroyBrowserWindow);
    CefSetWindowHost(browserHost);
    CefSetWindowCloseHook(closeProgramWindow);
    CefSetUIMessagePump(drainWindowMessages);
    Win32::WindowModel::instance().setPostedHook(CefWakeUIMessageLoop);
    // The main window is placed and sized within the screen it shows on.
    Win32::WindowView::adoptRealMonitor();
}

}  // namespace Vorlyn
