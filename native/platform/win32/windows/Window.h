#pragma once
// Windows of the Windows API subset: window classes, windows with their rectangles, show state,
// topmost and foreground flags, user data and window procedures, messages sent and posted, and
// the one monitor. They live in a deterministic in-memory model (WindowModel.h), which is what
// these functions answer; where there is a display each top-level window is also a real GtkWindow
// that follows the model and whose events (the window manager's moves and sizes, close button,
// focus) come back as the model's changes and messages (WindowView.h). Tests act as the user
// through testing/ScriptedUser.h.
//
// Geometry: a top-level window's rectangle is in screen coordinates, a child's in its parent's
// client coordinates (GetWindowRect gives both in screen coordinates). A window with
// WS_THICKFRAME has a frame of SM_CXFRAME x SM_CYFRAME pixels on each side, one with WS_CAPTION a
// caption of SM_CYCAPTION pixels; the rest is its client area.
//
// Thread: a window belongs to the thread that created it; call the functions of a window on that
// thread (its procedure runs on the calling thread). PostMessageW may be called from any thread:
// the message waits in the owner thread's queue until that thread takes it with PeekMessageW.
// Failures return FALSE, null or 0 and set the thread's last error, as the real API does.

#include "win32/base/Types.h"

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LONG_PTR = intptr_t;
using ATOM = WORD;
using HMENU = struct HMENU__*;
using HICON = struct HICON__*;
using HCURSOR = HICON;
using HBRUSH = struct HBRUSH__*;
using HMONITOR = struct HMONITOR__*;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
    LONG x = 0;
    LONG y = 0;
};

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

struct WNDCLASSEXW {
    UINT cbSize = 0;
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    INT cbClsExtra = 0;
    INT cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    LPCWSTR lpszMenuName = nullptr;
    LPCWSTR lpszClassName = nullptr;
    HICON hIconSm = nullptr;
};

// What WM_NCCREATE and WM_CREATE carry in their lParam.
struct CREATESTRUCTW {
    LPVOID lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    HMENU hMenu = nullptr;
    HWND hwndParent = nullptr;
    INT cy = 0;
    INT cx = 0;
    INT y = 0;
    INT x = 0;
    LONG style = 0;
    LPCWSTR lpszName = nullptr;
    LPCWSTR lpszClass = nullptr;
    DWORD dwExStyle = 0;
};

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

struct WINDOWPLACEMENT {
    UINT length = 0;
    UINT flags = 0;
    UINT showCmd = 0;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

struct MONITORINFO {
    DWORD cbSize = 0;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags = 0;
};

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_SIZING = 0x0214;
constexpr UINT WM_USER = 0x0400;

// WM_SIZING's wParam: the edge or corner being dragged.
constexpr WPARAM WMSZ_LEFT = 1;
constexpr WPARAM WMSZ_RIGHT = 2;
constexpr WPARAM WMSZ_TOP = 3;
constexpr WPARAM WMSZ_TOPLEFT = 4;
constexpr WPARAM WMSZ_TOPRIGHT = 5;
constexpr WPARAM WMSZ_BOTTOM = 6;
constexpr WPARAM WMSZ_BOTTOMLEFT = 7;
constexpr WPARAM WMSZ_BOTTOMRIGHT = 8;

// WM_SYSCOMMAND's wParam (its low four bits are the system's own).
constexpr WPARAM SC_MAXIMIZE = 0xF030;

// WM_ACTIVATE's wParam.
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;

// WM_SIZE's wParam.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;

constexpr INT CW_USEDEFAULT = INT(0x80000000);

// ShowWindow's commands and WINDOWPLACEMENT's show command.
constexpr INT SW_HIDE = 0;
constexpr INT SW_SHOWNORMAL = 1;
constexpr INT SW_SHOWMINIMIZED = 2;
constexpr INT SW_SHOWMAXIMIZED = 3;
constexpr INT SW_MAXIMIZE = 3;
constexpr INT SW_SHOWNOACTIVATE = 4;
constexpr INT SW_SHOW = 5;
constexpr INT SW_MINIMIZE = 6;
constexpr INT SW_SHOWMINNOACTIVE = 7;
constexpr INT SW_SHOWNA = 8;
constexpr INT SW_RESTORE = 9;
// WINDOWPLACEMENT's flags: a minimised window comes back maximised.
constexpr UINT WPF_RESTORETOMAXIMIZED = 0x0002;

// SetWindowPos.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline const HWND HWND_TOP = reinterpret_cast<HWND>(0);
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);

// SetWindowLongPtrW / GetWindowLongPtrW.
constexpr INT GWLP_WNDPROC = -4;
constexpr INT GWL_STYLE = -16;
constexpr INT GWL_EXSTYLE = -20;
constexpr INT GWLP_USERDATA = -21;

// GetSystemMetrics.
constexpr INT SM_CXSCREEN = 0;
constexpr INT SM_CYSCREEN = 1;
constexpr INT SM_CYCAPTION = 4;
constexpr INT SM_CXFRAME = 32;
constexpr INT SM_CYFRAME = 33;

// Monitors.
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
constexpr DWORD MONITORINFOF_PRIMARY = 1;

// PeekMessageW.
constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

// Errors of this part of the API.
constexpr LONG ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr LONG ERROR_TLW_WITH_WSCHILD = 1406;
constexpr LONG ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr LONG ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr LONG ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr LONG ERROR_INVALID_INDEX = 1413;

constexpr WORD LOWORD(uintptr_t value) { return WORD(value & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t value) { return WORD((value >> 16) & 0xFFFF); }
constexpr LPARAM MAKELPARAM(WORD low, WORD high) { return LPARAM(DWORD(low) | (DWORD(high) << 16)); }

// --- classes ---
// 0 with ERROR_CLASS_ALREADY_EXISTS for a name already registered (names compare ignoring ASCII
// case), ERROR_INVALID_PARAMETER without a name, a procedure or the right cbSize.
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);

// --- windows ---
// Sends WM_NCCREATE (FALSE ends the creation), WM_CREATE (-1 ends it), WM_SIZE and WM_MOVE, then
// shows the window when the style has WS_VISIBLE. CW_USEDEFAULT places a top-level window at the
// work area's corner and gives it half the work area. Fails with ERROR_CANNOT_FIND_WND_CLASS,
// ERROR_TLW_WITH_WSCHILD (a child without a parent) or ERROR_INVALID_WINDOW_HANDLE (a parent that
// is no window), or as WindowModel::failNextCreation asks.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, INT x, INT y, INT width,
                     INT height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Hides the window, sends WM_DESTROY to it and then to its children (and theirs), then
// WM_NCDESTROY, and forgets them; their queued messages are dropped.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
HWND GetParent(HWND window);

// What a window procedure leaves to the system: WM_CLOSE destroys the window, WM_SYSCOMMAND's
// SC_MAXIMIZE maximises it, WM_NCCREATE answers TRUE, everything else 0.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues the message for the window's thread and wakes that thread's loop (WindowModel's posted
// hook).
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Takes (PM_REMOVE) or looks at the calling thread's first queued message for `window` (null: any)
// within [filterMin, filterMax] (both 0: any). FALSE when there is none.
BOOL PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage);
BOOL TranslateMessage(const MSG* message);
// Calls the procedure of the message's window; 0 when that window is gone.
LRESULT DispatchMessageW(const MSG* message);

// Returns whether the window was visible before. Only SetForegroundWindow changes which window is
// in front: showing or restoring a window does not take the foreground from another program.
// The first showing of a top-level window (here or by SetWindowPos or SetWindowPlacement) makes its
// taskbar button, which the window keeps until it is destroyed, and posts it the registered
// message "TaskbarButtonCreated", as the shell announces a new button.
BOOL ShowWindow(HWND window, INT command);
// HWND_TOPMOST and HWND_NOTOPMOST set and clear the topmost flag; the other z-order values change
// nothing here. Sends WM_MOVE and WM_SIZE for what changed.
BOOL SetWindowPos(HWND window, HWND insertAfter, INT x, INT y, INT width, INT height, UINT flags);
BOOL MoveWindow(HWND window, INT x, INT y, INT width, INT height, BOOL repaint);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
// Moves `point` from the window's client coordinates to the screen's: by the screen position of the
// client area, inside the frame and below the caption.
BOOL ClientToScreen(HWND window, POINT* point);
// `placement->length` must be sizeof(WINDOWPLACEMENT) (44). Setting stores the normal position and
// applies the show command (SW_RESTORE/SW_SHOWNORMAL: shown at the normal position, or maximised
// for a window minimised while maximised, as ShowWindow). Getting says WPF_RESTORETOMAXIMIZED in
// the flags of a window minimised while maximised.
BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement);
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);

// GWLP_USERDATA, GWLP_WNDPROC, GWL_STYLE, GWL_EXSTYLE; the previous value (0 with
// ERROR_INVALID_INDEX for another index). GWL_EXSTYLE's WS_EX_TOPMOST is the topmost flag.
LONG_PTR SetWindowLongPtrW(HWND window, INT index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND window, INT index);

// The thread that created the window (0 for no window); `processId` (may be null) gets this
// process's id.
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);
// Joins the two threads' input so one may bring the other's window to the front; accepted for
// any two threads of this process.
BOOL AttachThreadInput(DWORD attach, DWORD attachTo, BOOL doAttach);
// The window comes to the top and, being top-level, to the front; FALSE for no window.
BOOL BringWindowToTop(HWND window);

// The window (its top-level ancestor) comes to the front; FALSE for no window.
BOOL SetForegroundWindow(HWND window);
// Null when another program is in front.
HWND GetForegroundWindow();

// --- registered messages ---
// The same id (0xC000 to 0xFFFF) for every registration of a name, names compared ignoring ASCII
// case; 0 with ERROR_INVALID_PARAMETER for an empty name.
UINT RegisterWindowMessageW(LPCWSTR name);
constexpr DWORD MSGFLT_ADD = 1;
constexpr DWORD MSGFLT_REMOVE = 2;
// Lets a message through to the process's windows from less privileged processes; there are none
// here, so it is accepted (FALSE with ERROR_INVALID_PARAMETER for another action).
BOOL ChangeWindowMessageFilter(UINT message, DWORD action);

// --- the monitor ---
// The one monitor for MONITOR_DEFAULTTONEAREST and _TOPRIMARY; with _TONULL, null when the
// window or rectangle lies outside it.
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
// `info->cbSize` must be at least sizeof(MONITORINFO). Fails while WindowModel::setMonitorAvailable
// made the monitor unavailable.
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);
// The screen's size, SM_CYCAPTION and SM_CXFRAME / SM_CYFRAME (23 and 8 unless
// WindowModel::setFrameMetrics set others); 0 for any other index.
INT GetSystemMetrics(INT index);
