/*
 * Creates the native window, places it in either shape and answers its messages. The window's user
 * data links the static procedure to the object: it is set after creation and cleared before the
 * destructor destroys the window. A shape change first updates the mode through the base class,
 * then moves the window. Closing goes through the application's shutdown, and the later destroy
 * message clears the handle.
 */
#include "bridge/NativeWindowWin.h"

#include "Util/src/LogStream.h"
#include "app/App.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Process.h"

namespace Vorlyn {

namespace {

constexpr int kMiniClientSize = 210;

RECT monitorWorkArea() {
    // The primary monitor's top-left corner is the screen origin, so an empty rectangle there
    // selects the primary monitor.
    const RECT nowhere{0, 0, 0, 0};
    MONITORINFO info;
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(MonitorFromRect(&nowhere, MONITOR_DEFAULTTOPRIMARY), &info))
        return RECT{0, 0, NativeWindowWin::kDefaultWidth, NativeWindowWin::kDefaultHeight};
    return info.rcWork;
}

}  // namespace

// The frame counts once on each side: with a frame of 4 pixels the width is 210 + 2 * 4 = 218.
int NativeWindowWin::miniWidth() { return kMiniClientSize + 2 * GetSystemMetrics(SM_CXFRAME); }

// miniWidth already holds the client size and both frame edges, so only the caption is added: 218
// + 23 = 241 for a caption of 23.
int NativeWindowWin::miniHeight() { return GetSystemMetrics(SM_CYCAPTION) + miniWidth(); }

NativeWindowWin::~NativeWindowWin() {
    if (m_window && IsWindow(m_window)) {
        // The procedure must not reach this object while the window goes.
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
}

bool NativeWindowWin::initialize() {
    const RECT work = monitorWorkArea();
    // Half the spare space goes on each side: a work area of 1920 x 1040 at the origin gives left
    // 320 and top 120. Adding the area's own corner keeps the window clear of a taskbar docked
    // left or above.
    const LONG left = work.left + (work.right - work.left - kDefaultWidth) / 2;
    const LONG top = work.top + (work.bottom - work.top - kDefaultHeight) / 2;
    m_fullRect = RECT{left, top, left + kDefaultWidth, top + kDefaultHeight};

    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass;
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &NativeWindowWin::windowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassExW(&windowClass) && GetLastError() != DWORD(ERROR_CLASS_ALREADY_EXISTS))
        return false;

    VORLYN_LOG(Logging::Info, "NativeWindowWin")
        .setEventName(QStringLiteral("createWindowCoords"))
        .addMetadata(QStringLiteral("windowX"), int(m_fullRect.left))
        .addMetadata(QStringLiteral("windowY"), int(m_fullRect.top))
        .addMetadata(QStringLiteral("windowWidth"), kDefaultWidth)
        .addMetadata(QStringLiteral("windowHeight"), kDefaultHeight);
    m_window = CreateWindowExW(0, kClassName, L"Tarsek Music", WS_OVERLAPPEDWINDOW, m_fullRect.left, m_fullRect.top,
                               kDefaultWidth, kDefaultHeight, nullptr, nullptr, instance, nullptr);
    if (!m_window) {
        VORLYN_LOG(Logging::Error, "NativeWindowWin")
            .setEventName(QStringLiteral("failureCreatingNativeWindow"))
            .addMetadata(QStringLiteral("error"), GetLastError());
        return true;
    }
    // Messages sent while CreateWindowExW runs find no object and get default handling; from here
    // on they reach handleMessage.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return true;
}

void NativeWindowWin::applyPlacement(const RECT& rect) {
    WINDOWPLACEMENT placement;
    placement.length = sizeof(placement);
    placement.showCmd = SW_RESTORE;
    placement.rcNormalPosition = rect;
    SetWindowPlacement(m_window, &placement);
}

void NativeWindowWin::applyMiniPlayerGeometry() {
    // The mode changes and the page is told before the window moves, so isMiniMode is already true
    // for messages the move causes.
    miniModeEntered();
    const RECT work = monitorWorkArea();
    applyPlacement(RECT{work.left, work.top, work.left + miniWidth(), work.top + miniHeight()});
}

void NativeWindowWin::applyFullPlayerGeometry() {
    miniModeLeft();
    // m_fullRect is set only in initialize, so the full shape returns to its starting place and
    // size, not to where the user last left it.
    applyPlacement(m_fullRect);
}

void NativeWindowWin::restoreGeometry() { applyFullPlayerGeometry(); }

void NativeWindowWin::bringToForeground() {
    ShowWindow(m_window, SW_RESTORE);
    SetForegroundWindow(m_window);
}

void NativeWindowWin::setTopmost() {
    // Outside the mini shape the request is dropped; miniModeEntered asks again when the mode
    // changes.
    if (isMiniMode())
        SetWindowPos(m_window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void NativeWindowWin::clearTopmost() { SetWindowPos(m_window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

LRESULT NativeWindowWin::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages before initialize stored the object, and after the object let go, get the default.
    auto* self = reinterpret_cast<NativeWindowWin*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    return self->handleMessage(window, message, wParam, lParam);
}

LRESULT NativeWindowWin::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        return onClose(window, wParam, lParam);
    case WM_DESTROY:
        VORLYN_LOG(Logging::Info, "NativeWindowWin").setEventName(QStringLiteral("WindowDestroyEvent"));
        // Nulling the handle keeps the destructor from destroying the window a second time.
        m_window = nullptr;
        return 0;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        // Only the minimum is replaced; the other limits stay as the system filled them in.
        info->ptMinTrackSize = isMiniSizeEnabled() ? POINT{miniWidth(), miniHeight()}
                                                   : POINT{kFullMinimumWidth, kFullMinimumHeight};
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT NativeWindowWin::onClose(HWND window, WPARAM wParam, LPARAM lParam) {
    ShowWindow(window, SW_HIDE);
    App* app = App::instance();
    // During shutdown the default handling of the close message destroys the window, which leads
    // to WM_DESTROY above. Otherwise returning 0 withholds that handling, so the window is only
    // hidden.
    if (app && app->isShuttingDown())
        return DefWindowProcW(window, WM_CLOSE, wParam, lParam);
    // The window stays (hidden) until shutdown is done with it.
    if (app)
        app->startShutdown();
    return 0;
}

}  // namespace Vorlyn
