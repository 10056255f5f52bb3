/*
 * Draws a small dark window with one centred line of text and keeps it answering while the caller
 * waits. The constructor creates the window and ties the object to it through GWLP_USERDATA, where
 * the window procedure finds the text to paint and the flag to set on a close. wait() runs GLib's
 * loop and hands over the window's posted messages itself before it judges whether to stop.
 */
#include "app/StartSign.h"

#include "platform/win32/base/LastError.h"
#include "platform/win32/windows/GtkSession.h"
#include "platform/win32/windows/Paint.h"
#include "platform/win32/windows/Window.h"
#include "platform/win32/windows/WindowView.h"

namespace Vorlyn {

namespace {

const wchar_t kClassName[] = L"TarsekStartSign";
constexpr int kWidth = 460;
constexpr int kHeight = 120;

}  // namespace

LRESULT StartSign::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until the constructor has stored the object, so messages sent while the window is being
    // created get the default handling.
    auto* sign = reinterpret_cast<StartSign*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The close is only noted here; the message still goes on to DefWindowProcW, which destroys
    // the window.
    if (message == WM_CLOSE && sign)
        sign->m_closedByPerson = true;
    if (message != WM_PAINT || !sign)
        return DefWindowProcW(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC context = BeginPaint(window, &paint);
    RECT client;
    if (GetClientRect(window, &client)) {
        HBRUSH background = CreateSolidBrush(RGB(0x26, 0x26, 0x26));
        FillRect(context, &client, background);
        DeleteObject(background);
        SetTextColor(context, RGB(255, 255, 255));
        DrawTextW(context, sign->m_text.c_str(), -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    EndPaint(window, &paint);
    return 0;
}

StartSign::StartSign(const QString& text) : m_text(text.toStdWString()) {
    if (!Win32::GtkSession::available())
        return;
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &StartSign::procedure;
    windowClass.lpszClassName = kClassName;
    // A second sign in the same process finds the class registered already, which is no failure.
    if (!RegisterClassExW(&windowClass) && GetLastError() != DWORD(ERROR_CLASS_ALREADY_EXISTS))
        return;
    // Until the engine starts, the window model knows no screen of its own.
    Win32::WindowView::adoptRealMonitor();
    MONITORINFO monitor;
    monitor.cbSize = sizeof(monitor);
    // Used as it stands when no monitor answers: the area is then as large as the window, which
    // lands at 0,0. In a work area of 1920 by 1080 the window starts at (1920 - 460) / 2 = 730 and
    // (1080 - 120) / 2 = 480.
    RECT work{0, 0, kWidth, kHeight};
    if (GetMonitorInfoW(MonitorFromRect(&work, MONITOR_DEFAULTTOPRIMARY), &monitor))
        work = monitor.rcWork;
    m_window = CreateWindowExW(0, kClassName, L"Tarsek Music", WS_OVERLAPPEDWINDOW,
                               work.left + (work.right - work.left - kWidth) / 2,
                               work.top + (work.bottom - work.top - kHeight) / 2, kWidth, kHeight, nullptr, nullptr,
                               nullptr, nullptr);
    if (!m_window)
        return;
    // Stored before the window is shown, so that its first painting finds the text.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(m_window, SW_SHOW);
}

StartSign::~StartSign() {
    // A window the person closed is destroyed already, though m_window still holds its handle.
    if (m_window && IsWindow(m_window))
        DestroyWindow(m_window);
}

void StartSign::wait(int milliseconds, const std::function<bool()>& done) {
    // Only a close during this call ends it early; once the sign is closed, a later call lasts
    // until `done` or the full time.
    const bool closedBefore = m_closedByPerson;
    Win32::GtkSession::iterateUntil(
        [&] {
            deliverPosted();
            return (m_closedByPerson && !closedBefore) || (done && done());
        },
        milliseconds);
}

void StartSign::deliverPosted() {
    MSG message;
    while (m_window && PeekMessageW(&message, m_window, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

}  // namespace Vorlyn
