/*
 * Runs the main window on Windows, from the stored geometry to the last close message. initialize
 * prepares the rectangle, then the class, the window, the object's pointer in the window's user
 * data and the keyboard hook; from then on windowProcedure finds the object through that pointer
 * and offers a message first to the playback controller, then to handleMessage. Moves and sizes
 * flow from the system into m_geometry, and the apply methods carry m_geometry's rectangle back to
 * the window. The media-key hook and its target are shared by the process, so a newer window
 * object takes the keys over.
 */
#include "desktop/NativeWindowWin.h"

#include <QtGlobal>

#include "Util/src/LogStream.h"
#include "desktop/MenuManager.h"
#include "desktop/WindowSizeWin.h"
#include "platform/win32/base/LastError.h"
#include "platform/win32/windows/MprisPlayer.h"
#include "platform/win32/system/Process.h"

// The program's icon resource, which the Windows layer gives the program's windows; outside any
// namespace, as the resource's registration must be.
static void registerIconResource() { Q_INIT_RESOURCE(icon); }

namespace Vorlyn {

namespace {

using Rect = WindowSize::Rect;

// The window's own colour, which shows where the browser's view does not (the page's background,
// the engine's too), and the loading sign's: white, 20 pixels, bold, as the built-in pages' headline.
constexpr COLORREF kWindowColour = RGB(38, 38, 38);
constexpr COLORREF kSignColour = RGB(255, 255, 255);
// Negative, so the 20 pixels are matched against the height of the characters and not of the whole
// cell with its leading.
constexpr LONG kSignHeight = -20;
const wchar_t kLoadingSign[] = L"Loading Tarsek Music\u2026";

// The thumbnail buttons' click notification in a command's high word.
constexpr WORD kThumbButtonClicked = 0x1800;
// Posted to the window the media keys report to when the desktop's media player is asked to raise
// it (WM_USER carries the keys).
constexpr UINT kRaiseMessage = WM_USER + 1;

// The process's one media-key hook, and the window it reports to (the newest window object's);
// both null while no window object holds the hook. One hook, so a key is reported once.
HHOOK g_mediaKeyHook = nullptr;
HWND g_mediaKeyWindow = nullptr;

// The Windows layer cannot log: what keeps the desktop's media keys from the hook is logged here.
void logMediaKeysUnavailable(const std::string& problem) {
    VORLYN_LOG(Logging::Warning, "NativeWindowWin")
            .setEventName(QStringLiteral("mediaKeysUnavailable"))
            .addMetadata(QStringLiteral("problem"), QString::fromStdString(problem))
        << "The desktop's media keys do not reach the player";
}

// The desktop asked its media player for the program: the window comes forward as it does for a
// second start.
void raiseMediaKeyWindow() {
    // Posted and not called, so the window comes forward from its own message loop, on the thread
    // that owns it.
    if (g_mediaKeyWindow)
        PostMessageW(g_mediaKeyWindow, kRaiseMessage, 0, 0);
}

// Every process that installs the media-key hook links this file.
[[maybe_unused]] const bool kMediaPlayerServed =
    (Win32::MprisPlayer::setReporter(&logMediaKeysUnavailable), Win32::MprisPlayer::setRaiser(&raiseMediaKeyWindow),
     true);

// Rect lists left, right, top, bottom, while RECT lists left, top, right, bottom, so the two
// middle values change places: left 10, top 20, right 110, bottom 70 becomes Rect{10, 110, 20,
// 70}.
Rect toRect(const RECT& r) { return Rect{r.left, r.right, r.top, r.bottom}; }

RECT toRECT(const Rect& r) {
    RECT result;
    result.left = r.left;
    result.top = r.top;
    result.right = r.right;
    result.bottom = r.bottom;
    return result;
}

Rect windowRect(HWND window) {
    RECT rect;
    return GetWindowRect(window, &rect) ? toRect(rect) : Rect();
}

// A corner counts in both directions: WMSZ_TOPLEFT gives kEdgeLeft here and kEdgeTop in
// verticalEdge, while WMSZ_TOP gives kEdgeNone here.
int horizontalEdge(WPARAM edge) {
    if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT)
        return WindowSize::kEdgeLeft;
    if (edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT)
        return WindowSize::kEdgeRight;
    return WindowSize::kEdgeNone;
}

int verticalEdge(WPARAM edge) {
    if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT)
        return WindowSize::kEdgeTop;
    if (edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT)
        return WindowSize::kEdgeBottom;
    return WindowSize::kEdgeNone;
}

HWND browserWindow(DesktopHost* host) { return host ? static_cast<HWND>(host->mainWindowHandle()) : nullptr; }

}  // namespace

NativeWindowWin::NativeWindowWin(DesktopHost* host) : m_host(host) { m_geometry = std::make_unique<WindowSizeWin>(this); }

NativeWindowWin::~NativeWindowWin() {
    // The window outlives this object; nothing may reach the object through it afterwards.
    if (m_window && IsWindow(m_window))
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DeleteObject(m_background);
    DeleteObject(m_signFont);
    // Another window object may have pointed the hook at its own window since; then the two
    // handles differ and the hook stays for that object.
    if (m_hookWindow && g_mediaKeyWindow == m_hookWindow) {
        UnhookWindowsHookEx(g_mediaKeyHook);
        g_mediaKeyHook = nullptr;
        g_mediaKeyWindow = nullptr;
    }
}

Rect NativeWindowWin::getMonitorSize(const Rect& rect) {
    const RECT area = toRECT(rect);
    MONITORINFO info;
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(MonitorFromRect(&area, MONITOR_DEFAULTTONEAREST), &info)) {
        VORLYN_LOG(Logging::Info, "NativeWindowWin")
            << "Could not get monitor data, using default x, y, width, and height";
        return Rect();
    }
    return toRect(info.rcWork);
}

// Height and width are checked apart. On a work area of 1920 x 1040, a rectangle 1280 wide and
// 1200 high gets top 0 and bottom 1040 and keeps its left and right.
Rect NativeWindowWin::constrainRectToMonitorSize(const Rect& rect) {
    // Without monitor data the rectangle stays as it is.
    const Rect monitor = getMonitorSize(rect);
    if (monitor.isEmpty())
        return rect;
    Rect result = rect;
    if (monitor.height() < rect.height()) {
        result.top = 0;
        result.bottom = monitor.height();
    }
    if (monitor.width() < rect.width()) {
        result.left = 0;
        result.right = monitor.width();
    }
    return result;
}

// A work area 1920 wide and 1040 high gives left (1920 - 1280) / 2 = 320 and right 1600, top (1040
// - 800) / 2 = 120 and bottom 920. A work area smaller than the default size gives a negative left
// or top, which constrainRectToMonitorSize turns into 0 for such a size.
Rect NativeWindowWin::defaultWindowRect(const Rect& workArea) {
    if (workArea.isEmpty())
        return Rect{0, WindowSize::kFullDefaultWidth, 0, WindowSize::kFullDefaultHeight};
    Rect result;
    result.left = (workArea.width() - WindowSize::kFullDefaultWidth) / 2;
    result.right = result.left + WindowSize::kFullDefaultWidth;
    result.top = (workArea.height() - WindowSize::kFullDefaultHeight) / 2;
    result.bottom = result.top + WindowSize::kFullDefaultHeight;
    return result;
}

bool NativeWindowWin::initialize() {
    WindowSize& geometry = *m_geometry;
    // Only a failed load brings in the default rectangle, but the cut to the work area follows in
    // both cases, since a stored rectangle may come from a larger screen.
    if (!geometry.load())
        geometry.setCurrentRect(defaultWindowRect(getMonitorSize(geometry.currentRect())));
    geometry.setCurrentRect(constrainRectToMonitorSize(geometry.currentRect()));

    m_instance = GetModuleHandleW(nullptr);
    registerIconResource();
    m_background = CreateSolidBrush(kWindowColour);
    LOGFONTW font;
    font.lfHeight = kSignHeight;
    font.lfWeight = FW_BOLD;
    m_signFont = CreateFontIndirectW(&font);
    WNDCLASSEXW windowClass;
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &NativeWindowWin::windowProcedure;
    windowClass.hInstance = m_instance;
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassExW(&windowClass) && GetLastError() != DWORD(ERROR_CLASS_ALREADY_EXISTS))
        return false;

    const Rect rect = geometry.currentRect();
    VORLYN_LOG(Logging::Info, "NativeWindowWin")
        .setEventName(QStringLiteral("createWindowCoords"))
        .addMetadata(QStringLiteral("windowX"), rect.left)
        .addMetadata(QStringLiteral("windowY"), rect.top)
        .addMetadata(QStringLiteral("windowWidth"), rect.width())
        .addMetadata(QStringLiteral("windowHeight"), rect.height());
    // The style has no WS_VISIBLE, so the window stays hidden until an apply method or
    // bringToForeground shows it.
    m_window = CreateWindowExW(0, kClassName, L"Tarsek Music", WS_OVERLAPPEDWINDOW, rect.left, rect.top,
                               rect.width(), rect.height(), nullptr, nullptr, m_instance, nullptr);
    if (!m_window)
        VORLYN_LOG(Logging::Error, "NativeWindowWin")
            .setEventName(QStringLiteral("failureCreatingNativeWindow"))
            .addMetadata(QStringLiteral("error"), GetLastError());
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    registerMediaKeyHook(m_instance);
    return true;
}

// A hook that is already installed is kept and only pointed at this window; m_hookWindow lets the
// destructor tell whether it is still this object's. Windows calls a low-level hook on the thread
// that installed it, so that thread must run a message loop.
bool NativeWindowWin::registerMediaKeyHook(HINSTANCE instance) {
    if (!g_mediaKeyHook)
        g_mediaKeyHook = SetWindowsHookExW(WH_KEYBOARD_LL, &NativeWindowWin::mediaKeyHookProcedure, instance, 0);
    if (!g_mediaKeyHook) {
        VORLYN_LOG(Logging::Error, "NativeWindowWin")
            .setEventName(QStringLiteral("UnableToHookKeyInput"))
            .addMetadata(QStringLiteral("error"), GetLastError());
        return false;
    }
    m_hookWindow = g_mediaKeyWindow = m_window;
    return true;
}

LRESULT NativeWindowWin::mediaKeyHookProcedure(INT code, WPARAM wParam, LPARAM lParam) {
    // One action per key, on its release; the keys are never swallowed.
    if (wParam == WM_KEYUP && g_mediaKeyWindow) {
        // The system waits for a low-level hook before it passes the key on, so the key code is
        // only copied out and posted here; onMediaKey does the work later. The four media keys
        // have consecutive codes, 0xB0 to 0xB3, so one range test covers them.
        const DWORD key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam)->vkCode;
        if (key >= VK_MEDIA_NEXT_TRACK && key <= VK_MEDIA_PLAY_PAUSE)
            PostMessageW(g_mediaKeyWindow, WM_USER, key, 0);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The rectangle is stored as the normal position even when the window is maximised, so there is a
// size to return to. Both show commands also make a hidden window visible.
void NativeWindowWin::applyWindowPlacement(HWND window, const Rect& rect, bool maximized) {
    WINDOWPLACEMENT placement;
    placement.length = sizeof(placement);
    placement.flags = 0;
    placement.showCmd = maximized ? SW_MAXIMIZE : SW_RESTORE;
    placement.rcNormalPosition = toRECT(rect);
    SetWindowPlacement(window, &placement);
}

void NativeWindowWin::applyGeometry() {
    applyWindowPlacement(m_window, m_geometry->currentRect(), !isMiniMode() && m_geometry->isMaximized());
}

// The shape changes first because applyGeometry reads the rectangle and the mode from the
// geometry; in the other order the window would be placed in its old shape.
void NativeWindowWin::applyMiniPlayerGeometry() {
    m_geometry->enterMiniMode();
    applyGeometry();
}

void NativeWindowWin::applyFullPlayerGeometry() {
    m_geometry->leaveMiniMode();
    applyGeometry();
}

void NativeWindowWin::restoreGeometry() { applyFullPlayerGeometry(); }

bool NativeWindowWin::hide() {
    ShowWindow(m_window, SW_HIDE);
    m_geometry->save();
    return true;
}

void NativeWindowWin::bringToForeground() {
    if (m_window && GetForegroundWindow() == m_window) {
        VORLYN_LOG(Logging::Info, "NativeWindowWin").setEventName(QStringLiteral("normalActivate"));
        SetForegroundWindow(m_window);
        applyGeometry();
        return;
    }
    VORLYN_LOG(Logging::Info, "NativeWindowWin").setEventName(QStringLiteral("notForeground"));
    ShowWindow(m_window, SW_MINIMIZE);
    ShowWindow(m_window, SW_RESTORE);
    // Windows limits who may take the foreground. Attaching this thread's input to the foreground
    // thread's lets the window be raised past that limit; the attachment must end afterwards, or
    // the two threads would go on sharing focus and key state. A thread cannot attach to itself,
    // hence the early return.
    const DWORD foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    const DWORD thread = GetCurrentThreadId();
    if (foregroundThread == thread)
        return;
    AttachThreadInput(foregroundThread, thread, TRUE);
    BringWindowToTop(m_window);
    ShowWindow(m_window, SW_SHOW);
    AttachThreadInput(foregroundThread, thread, FALSE);
}

void NativeWindowWin::showLoadingSign() {
    m_loadingSign = true;
    if (HWND browser = browserWindow(m_host))
        ShowWindow(browser, SW_HIDE);
    // The flag is set before this, so the repaint it causes draws the sign in the area the
    // browser's window has uncovered.
    InvalidateRect(m_window, nullptr, TRUE);
}

void NativeWindowWin::hideLoadingSign() {
    m_loadingSign = false;
    if (HWND browser = browserWindow(m_host))
        ShowWindow(browser, SW_SHOW);
    InvalidateRect(m_window, nullptr, TRUE);
}

void NativeWindowWin::onPaint(HWND window) {
    PAINTSTRUCT paint;
    HDC context = BeginPaint(window, &paint);
    RECT client;
    if (!GetClientRect(window, &client))
        client = RECT();
    FillRect(context, &client, m_background);
    if (m_loadingSign) {
        SetTextColor(context, kSignColour);
        const HGDIOBJ before = SelectObject(context, m_signFont);
        DrawTextW(context, kLoadingSign, -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        // The earlier font goes back before the context is released, so m_signFont is not left
        // selected when the destructor deletes it.
        SelectObject(context, before);
    }
    EndPaint(window, &paint);
}

void NativeWindowWin::setTopmost() {
    if (isMiniMode())
        SetWindowPos(m_window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Unlike setTopmost this does not test the mode, because miniModeLeft calls it when the window may
// already count as full.
void NativeWindowWin::clearTopmost() { SetWindowPos(m_window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

void NativeWindowWin::setMinimumSize(int, int) {}

bool NativeWindowWin::isNativeWindowMaximized(HWND window) const {
    WINDOWPLACEMENT placement;
    placement.length = sizeof(placement);
    if (!GetWindowPlacement(window, &placement)) {
        VORLYN_LOG(Logging::Error, "NativeWindowWin")
            .setEventName(QStringLiteral("errorGettingWindowMaximizedState"))
            .addMetadata(QStringLiteral("error"), GetLastError());
        return false;
    }
    return placement.showCmd == SW_SHOWMAXIMIZED;
}

void NativeWindowWin::resizeBrowserToClient(HWND window) {
    RECT client;
    if (!GetClientRect(window, &client))
        return;
    if (HWND browser = browserWindow(m_host))
        SetWindowPos(browser, nullptr, client.left, client.top, client.right - client.left,
                     client.bottom - client.top, 0);
}

LRESULT NativeWindowWin::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages before initialize stored the object, and after the object let go, get the default.
    auto* self = reinterpret_cast<NativeWindowWin*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    if (self->m_playback.handleTaskbarMessage(window, message, self->m_instance))
        return 0;
    return self->handleMessage(window, message, wParam, lParam);
}

// A minimised window has no useful size, and a maximised one must not replace the rectangle it
// returns to, so neither reaches setCurrentRect; the maximised one still stretches the browser's
// window.
void NativeWindowWin::onSize(HWND window, WPARAM kind) {
    if (kind == SIZE_MINIMIZED)
        return;
    if (kind == SIZE_MAXIMIZED) {
        resizeBrowserToClient(window);
        return;
    }
    const Rect rect = windowRect(window);
    if (m_geometry->setCurrentRect(rect)) {
        resizeBrowserToClient(window);
        return;
    }
    // A size outside the shape's limits (a move by the system, not a drag of the frame).
    m_geometry->onSizing(rect, getMonitorSize(rect), WindowSize::kEdgeNone, WindowSize::kEdgeNone);
    m_geometry->armSizing();
    // The browser's window is not resized on this path: when the placement changes the window's
    // size, a new WM_SIZE arrives and takes care of it.
    applyWindowPlacement(window, m_geometry->currentRect(), !isMiniMode() && m_geometry->isMaximized());
}

// The system lets WM_SIZING edit the proposed rectangle, so writing the geometry's answer back
// holds the frame to that shape while the user still drags. An empty answer leaves the proposal as
// it was.
void NativeWindowWin::onSizing(WPARAM edge, RECT* proposed) {
    if (!proposed)
        return;
    const Rect rect = toRect(*proposed);
    m_geometry->onSizing(rect, getMonitorSize(rect), horizontalEdge(edge), verticalEdge(edge));
    const Rect current = m_geometry->currentRect();
    if (!current.isEmpty())
        *proposed = toRECT(current);
}

void NativeWindowWin::onMediaKey(WPARAM key) {
    switch (key) {
    case VK_MEDIA_NEXT_TRACK:
        m_playback.NextTrack();
        break;
    case VK_MEDIA_PREV_TRACK:
        m_playback.PrevTrack();
        break;
    case VK_MEDIA_STOP:
        m_playback.StopTrack();
        break;
    case VK_MEDIA_PLAY_PAUSE:
        m_playback.PlayPauseToggle();
        break;
    default:
        break;
    }
}

LRESULT NativeWindowWin::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        VORLYN_LOG(Logging::Info, "NativeWindowWin").setEventName(QStringLiteral("WindowDestroyEvent"));
        // The handle is invalid after this message; with null here the destructor leaves the user
        // data alone.
        m_window = nullptr;
        return 0;
    // The maximised state is read first because the second test depends on it: a maximised
    // window's rectangle is not stored, so the normal one survives for the way back. In the mini
    // shape the flag is left as it was for the full player.
    case WM_MOVE:
        if (!isMiniMode())
            m_geometry->setMaximized(isNativeWindowMaximized(window));
        if (isMiniMode() || !m_geometry->isMaximized())
            m_geometry->setCurrentRect(windowRect(window));
        break;
    case WM_SIZE:
        onSize(window, wParam);
        break;
    case WM_SETFOCUS:
        if (HWND browser = browserWindow(m_host))
            PostMessageW(browser, WM_SETFOCUS, wParam, 0);
        return 0;
    case WM_CLOSE:
        return onClose(window, wParam, lParam);
    // Nothing is erased separately, as onPaint fills the whole client area; doing both would
    // flicker.
    case WM_ERASEBKGND:
        return 0;
    case WM_PAINT:
        onPaint(window);
        return 0;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        const Rect work = getMonitorSize(windowRect(window));
        if (!work.isEmpty()) {
            info->ptMaxSize = info->ptMaxTrackSize = POINT{work.width(), work.height()};
            info->ptMaxPosition = POINT{0, 0};
        }
        // Worked out anew for each request, so enableMiniSize and disableMiniSize take effect
        // without telling the window anything.
        info->ptMinTrackSize = isMiniSizeEnabled()
                                   ? POINT{m_geometry->miniWidth(), m_geometry->miniHeight()}
                                   : POINT{WindowSize::kFullMinimumWidth, WindowSize::kFullMinimumHeight};
        break;
    }
    case WM_NCLBUTTONDOWN:
        // Armed before the default handling, because DefWindowProcW runs the whole drag of the
        // frame inside this message and returns only when it is over.
        m_geometry->armSizing();
        break;
    // The high word tells the two senders apart: 0x18000005 is a click on thumbnail button 5,
    // while a menu choice has a high word of 0, so 0x00000005 as a whole is menu item 5.
    case WM_COMMAND:
        if (HIWORD(wParam) == kThumbButtonClicked) {
            m_playback.handleThumbButtonCommand(LOWORD(wParam));
        } else if (m_host) {
            if (MenuManager* menus = m_host->getMenuManager())
                menus->menuItemSelected(int(wParam));
        }
        break;
    // The system uses the low four bits of wParam itself, so they are masked off: a double click
    // on the caption sends 0xF032, which becomes 0xF030, SC_MAXIMIZE.
    case WM_SYSCOMMAND:
        // The mini player's caption maximises to the full player, not to the whole screen.
        if ((wParam & 0xFFF0) == SC_MAXIMIZE && isMiniMode()) {
            applyFullPlayerGeometry();
            return 1;
        }
        break;
    case WM_SIZING:
        onSizing(wParam, reinterpret_cast<RECT*>(lParam));
        break;
    case WM_USER:
        onMediaKey(wParam);
        return 1;
    case kRaiseMessage:
        bringToForeground();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The first close hides the window, saves the geometry and starts the shutdown; returning 0 keeps
// the window alive. A close during shutdown hides and saves again, then DefWindowProcW destroys
// the window, which brings WM_DESTROY. Without a host the window is only hidden.
LRESULT NativeWindowWin::onClose(HWND window, WPARAM wParam, LPARAM lParam) {
    hide();
    if (m_host && m_host->isShuttingDown())
        return DefWindowProcW(window, WM_CLOSE, wParam, lParam);
    // The window stays (hidden) until shutdown is done with it.
    if (m_host)
        m_host->startShutdown();
    return 0;
}

}  // namespace Vorlyn
