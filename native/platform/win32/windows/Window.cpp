/*
 * Gives the window functions of the Windows API their bodies, mostly as direct calls into the one
 * WindowModel, which holds the classes, windows, queues and monitor and does its own locking and
 * most of the error reporting. A thread registers a class, creates a window, then loops over
 * PeekMessageW and DispatchMessageW, which hands each message taken to the window's procedure.
 * What that procedure leaves over reaches DefWindowProcW, which calls back into these same
 * functions. Little is decided here beyond those defaults, the message filter's check and the
 * choice of a system metric.
 */
#include "win32/windows/Window.h"

#include <unistd.h>

#include "win32/base/LastError.h"
#include "win32/windows/WindowModel.h"

using Win32::WindowModel;

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) { return WindowModel::instance().registerClass(windowClass); }

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) { return WindowModel::instance().unregisterClass(className); }

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, INT x, INT y, INT width,
                     INT height, HWND parent, HMENU, HINSTANCE instance, LPVOID param) {
    return WindowModel::instance().create(exStyle, className, windowName, style, x, y, width, height, parent, instance,
                                          param);
}

BOOL DestroyWindow(HWND window) { return WindowModel::instance().destroy(window); }

BOOL IsWindow(HWND window) { return WindowModel::instance().exists(window) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND window) { return WindowModel::instance().isVisible(window); }

HWND GetParent(HWND window) { return WindowModel::instance().parentOf(window); }

// Runs inside the window procedure that called it and may send further messages before it returns:
// for WM_CLOSE, DestroyWindow delivers WM_DESTROY and WM_NCDESTROY to that same procedure, so a
// caller should not count on the window afterwards.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are masked off before comparing: 0xF032 & 0xFFF0 is 0xF030, which
        // still maximises.
        if ((wParam & 0xFFF0) == SC_MAXIMIZE)
            ShowWindow(window, SW_MAXIMIZE);
        return 0;
    // WindowModel::create takes 0 here as a refusal, so without this case a window whose procedure
    // passes WM_NCCREATE on could not be created.
    case WM_NCCREATE:
        return TRUE;
    default:
        return 0;
    }
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return WindowModel::instance().send(window, message, wParam, lParam);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return WindowModel::instance().post(window, message, wParam, lParam);
}

BOOL PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage) {
    return WindowModel::instance().peek(message, window, filterMin, filterMax, removeMessage);
}

// No character messages are made from key messages, and FALSE is how the API says that nothing was
// translated.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* message) {
    // A message posted to a null window belongs to the thread alone and has no procedure to run.
    if (!message || !message->hwnd)
        return 0;
    return WindowModel::instance().send(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL ShowWindow(HWND window, INT command) { return WindowModel::instance().show(window, command); }

BOOL SetWindowPos(HWND window, HWND insertAfter, INT x, INT y, INT width, INT height, UINT flags) {
    return WindowModel::instance().setPosition(window, insertAfter, x, y, width, height, flags);
}

// SWP_NOZORDER keeps the null insertAfter from being read as a z-order request; the repaint
// argument has no effect.
BOOL MoveWindow(HWND window, INT x, INT y, INT width, INT height, BOOL) {
    return WindowModel::instance().setPosition(window, nullptr, x, y, width, height, SWP_NOZORDER);
}

BOOL GetWindowRect(HWND window, RECT* rect) { return WindowModel::instance().windowRect(window, rect); }

BOOL GetClientRect(HWND window, RECT* rect) { return WindowModel::instance().clientRect(window, rect); }

BOOL ClientToScreen(HWND window, POINT* point) { return WindowModel::instance().clientToScreen(window, point); }

BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) {
    return WindowModel::instance().setPlacement(window, placement);
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
    return WindowModel::instance().placement(window, placement);
}

LONG_PTR SetWindowLongPtrW(HWND window, INT index, LONG_PTR value) {
    return WindowModel::instance().setLong(window, index, value);
}

LONG_PTR GetWindowLongPtrW(HWND window, INT index) { return WindowModel::instance().getLong(window, index); }

BOOL SetForegroundWindow(HWND window) { return WindowModel::instance().setForeground(window); }

HWND GetForegroundWindow() { return WindowModel::instance().foreground(); }

HMONITOR MonitorFromWindow(HWND window, DWORD flags) { return WindowModel::instance().monitorFromWindow(window, flags); }

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) { return WindowModel::instance().monitorFromRect(rect, flags); }

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) { return WindowModel::instance().monitorInfo(monitor, info); }

UINT RegisterWindowMessageW(LPCWSTR name) { return WindowModel::instance().registerMessage(name); }

BOOL ChangeWindowMessageFilter(UINT, DWORD action) {
    if (action != MSGFLT_ADD && action != MSGFLT_REMOVE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

// The process id is written before the window is looked up, so it is filled in even when the
// thread comes back as 0.
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    if (processId)
        *processId = DWORD(getpid());
    return WindowModel::instance().threadOf(window);
}

BOOL AttachThreadInput(DWORD, DWORD, BOOL) { return TRUE; }

// The model keeps no stacking order besides the topmost flag and the foreground window, so coming
// to the top is the same step as SetForegroundWindow.
BOOL BringWindowToTop(HWND window) { return WindowModel::instance().setForeground(window); }

// Sizes are taken as differences of the monitor's edges at each call, so a monitor set to start at
// 1920 and end at 3840 still gives a width of 1920, and a changed monitor shows at once.
INT GetSystemMetrics(INT index) {
    switch (index) {
    case SM_CXSCREEN: {
        const RECT monitor = WindowModel::instance().monitorArea();
        return monitor.right - monitor.left;
    }
    case SM_CYSCREEN: {
        const RECT monitor = WindowModel::instance().monitorArea();
        return monitor.bottom - monitor.top;
    }
    case SM_CYCAPTION: return WindowModel::instance().caption();
    case SM_CXFRAME:
    case SM_CYFRAME: return WindowModel::instance().frame();
    default: return 0;
    }
}
