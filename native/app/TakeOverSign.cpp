/*
 * Shows a fixed line of text in a small window during the pauses between attempts to start. The
 * text is a constant, so the window procedure needs no link to the object, and a close is not
 * recorded anywhere: isShown() asks the window itself. The destructor relies on the same question.
 */
#include "app/TakeOverSign.h"

#include "platform/win32/base/LastError.h"
#include "platform/win32/windows/GtkSession.h"
#include "platform/win32/windows/Paint.h"
#include "platform/win32/windows/Window.h"

namespace Vorlyn {

namespace {

const wchar_t kClassName[] = L"TarsekTakeOverSign";
const wchar_t kText[] = L"Tarsek Music is waiting for its last window to close\u2026";
constexpr int kWidth = 460;
constexpr int kHeight = 120;

LRESULT signProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A close takes this default path too, which destroys the window; isShown() answers false from
    // then on.
    if (message != WM_PAINT)
        return DefWindowProcW(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC context = BeginPaint(window, &paint);
    RECT client;
    if (GetClientRect(window, &client)) {
        HBRUSH background = CreateSolidBrush(RGB(0x26, 0x26, 0x26));
        FillRect(context, &client, background);
        // The brush is made anew for each painting, so it has to be freed here or every repaint
        // would leave one behind.
        DeleteObject(background);
        SetTextColor(context, RGB(255, 255, 255));
        DrawTextW(context, kText, -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    EndPaint(window, &paint);
    return 0;
}

}  // namespace

TakeOverSign::TakeOverSign() {
    if (!Win32::GtkSession::available())
        return;
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = signProcedure;
    windowClass.lpszClassName = kClassName;
    // The class outlives the object, so a later sign in the same process finds it registered and
    // goes on.
    if (!RegisterClassExW(&windowClass) && GetLastError() != DWORD(ERROR_CLASS_ALREADY_EXISTS))
        return;
    MONITORINFO monitor;
    monitor.cbSize = sizeof(monitor);
    // Stands in when no monitor answers, which puts the window at 0,0. In a work area of 1280 by
    // 720 it starts at (1280 - 460) / 2 = 410 and (720 - 120) / 2 = 300.
    RECT work{0, 0, kWidth, kHeight};
    if (GetMonitorInfoW(MonitorFromRect(&work, MONITOR_DEFAULTTOPRIMARY), &monitor))
        work = monitor.rcWork;
    m_window = CreateWindowExW(0, kClassName, L"Tarsek Music", WS_OVERLAPPEDWINDOW,
                               work.left + (work.right - work.left - kWidth) / 2,
                               work.top + (work.bottom - work.top - kHeight) / 2, kWidth, kHeight, nullptr, nullptr,
                               nullptr, nullptr);
    if (m_window)
        ShowWindow(m_window, SW_SHOW);
}

TakeOverSign::~TakeOverSign() {
    if (isShown())
        DestroyWindow(m_window);
}

void TakeOverSign::wait(int milliseconds) {
    // The condition is never true, so the pause lasts its full time even if the person closes the
    // window; a caller that cares asks isShown() afterwards.
    Win32::GtkSession::iterateUntil([] { return false; }, milliseconds);
}

// The handle stays set after a close, so the window's existence is asked before its visibility.
bool TakeOverSign::isShown() const { return m_window && IsWindow(m_window) && IsWindowVisible(m_window); }

}  // namespace Vorlyn
