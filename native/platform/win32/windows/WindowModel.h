#pragma once
// The in-memory window system behind Window.h: registered classes, the windows (rectangles, show
// state, topmost flag, user data, procedure, parent and children), the foreground window, one
// message queue per thread, and one monitor (1920 x 1080, work area 1920 x 1040 above a taskbar,
// until the program adopts the real screen's or a test sets another work area). Deterministic:
// nothing happens unless a caller or a scripted user (testing/ScriptedUser.h) does it.
//
// Besides serving the API it lets the program and tests arrange the world: the monitor and its
// work area, a failing window creation, and the hook that wakes a thread's loop when a message is
// posted.
// Thread: any; one lock guards the state and is never held while a window procedure runs.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win32/windows/Window.h"

namespace Win32 {

class WindowModel {
public:
    static WindowModel& instance();

    // --- the world ---
    // The monitor's work area (screen coordinates); the monitor itself keeps its size.
    void setWorkArea(const RECT& area);
    // The monitor and its work area (screen coordinates), as the real screen has them
    // (WindowView::adoptRealMonitor). Windows already placed stay where they are.
    void setMonitor(const RECT& monitor, const RECT& workArea);
    RECT workArea() const;
    RECT monitorArea() const;
    // The frame width (SM_CXFRAME, SM_CYFRAME) and caption height (SM_CYCAPTION) of windows made
    // from now on and of every window's client area; kFrame and kCaption until a test sets others.
    void setFrameMetrics(INT frame, INT caption);
    INT frame() const;
    INT caption() const;
    // While unavailable, GetMonitorInfoW fails (as when the system has no monitor data).
    void setMonitorAvailable(bool available);
    // The next CreateWindowExW fails with `error` before anything is made (once).
    void failNextCreation(DWORD error);
    // Called, outside the lock and on the posting thread, after every posted message; the program
    // wakes its UI loop with it, so the loop drains the queue. Null removes it.
    void setPostedHook(std::function<void()> hook);
    // Another program comes to the front: no window of this process is the foreground window.
    void clearForeground();

    // --- the API (Window.h describes each call) ---
    ATOM registerClass(const WNDCLASSEXW* windowClass);
    BOOL unregisterClass(LPCWSTR className);
    HWND create(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, INT x, INT y, INT width,
                INT height, HWND parent, HINSTANCE instance, LPVOID param);
    BOOL destroy(HWND window);
    bool exists(HWND window) const;
    BOOL isVisible(HWND window) const;
    HWND parentOf(HWND window) const;
    LRESULT send(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    BOOL post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    BOOL peek(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage);
    BOOL show(HWND window, INT command);
    BOOL setPosition(HWND window, HWND insertAfter, INT x, INT y, INT width, INT height, UINT flags);
    BOOL windowRect(HWND window, RECT* rect) const;
    BOOL clientRect(HWND window, RECT* rect) const;
    BOOL clientToScreen(HWND window, POINT* point) const;
    BOOL setPlacement(HWND window, const WINDOWPLACEMENT* placement);
    BOOL placement(HWND window, WINDOWPLACEMENT* placement) const;
    LONG_PTR setLong(HWND window, INT index, LONG_PTR value);
    LONG_PTR getLong(HWND window, INT index) const;
    BOOL setForeground(HWND window);
    HWND foreground() const;
    DWORD threadOf(HWND window) const;
    UINT registerMessage(LPCWSTR name);
    HMONITOR monitorFromRect(const RECT* rect, DWORD flags) const;
    HMONITOR monitorFromWindow(HWND window, DWORD flags) const;
    BOOL monitorInfo(HMONITOR monitor, MONITORINFO* info) const;

    // --- the real windows (WindowView.h) ---
    // What the real window of a top-level window shows: its title, its client area in screen
    // coordinates (the real window's own geometry: the model's rectangle less the frame on each
    // side and the caption above), its state, its frame metrics, how many times it was brought to
    // the front, and whether what fills it shows (while one of its child windows is visible, or it
    // has none). False for a child, a window being destroyed and no window.
    struct ViewState {
        std::wstring title;
        RECT client;
        INT frame = 0;    // on each side, 0 without WS_THICKFRAME
        INT caption = 0;  // above the client area, 0 without WS_CAPTION
        bool visible = false;
        bool minimized = false;
        bool maximized = false;
        bool topmost = false;
        unsigned presents = 0;
        bool childrenShown = true;
    };
    bool viewState(HWND window, ViewState* state) const;
    // The real window's client area now lies at `client` (screen coordinates), as the window
    // system moved or sized it: the window's rectangle follows, grown by its frame and caption. A
    // change of size is first offered to the procedure as WM_SIZING (the edges that moved), whose
    // correction the window takes; then WM_MOVE and WM_SIZE tell what changed. Nothing happens
    // while the window is minimised. Thread: the window's.
    void realConfigured(HWND window, const RECT& client);
    // The window system minimised, maximised or restored the real window: the show state follows,
    // with WM_SIZE as ShowWindow would send it.
    void realStateChanged(HWND window, bool minimized, bool maximized);
    // The real window got (WM_ACTIVATE with WA_ACTIVE, then WM_SETFOCUS; it is the foreground
    // window) or lost the keyboard focus (WM_ACTIVATE with WA_INACTIVE; no window of the process
    // is in front).
    void realFocusChanged(HWND window, bool focused);

    static constexpr INT kFrame = 8;
    static constexpr INT kCaption = 23;

private:
    struct Window {
        std::wstring className;
        std::wstring title;
        DWORD style = 0;
        DWORD exStyle = 0;
        HWND parent = nullptr;
        std::vector<HWND> children;
        DWORD thread = 0;
        RECT rect;    // where it is now: screen, or its parent's client coordinates
        RECT normal;  // where it returns to from minimised or maximised
        bool visible = false;
        bool minimized = false;
        // While minimised: whether it comes back maximised.
        bool maximized = false;
        bool destroying = false;
        LONG_PTR userData = 0;
        WNDPROC procedure = nullptr;
        unsigned presents = 0;  // times brought to the front, for the real window to follow
        bool hasTaskbarButton = false;
    };
    struct WindowClass {
        std::wstring name;
        WNDPROC procedure = nullptr;
    };
    // What changed in one operation, told to the window's procedure once the lock is let go.
    struct Changes {
        bool moved = false;
        bool resized = false;
        bool visibilityChanged = false;
        bool nowVisible = false;
        WPARAM sizeKind = SIZE_RESTORED;
    };

    WindowModel();
    Window* find(HWND window);
    const Window* find(HWND window) const;
    // Sets the last error to ERROR_INVALID_WINDOW_HANDLE when there is no such window.
    Window* require(HWND window);
    const Window* require(HWND window) const;
    WindowClass* findClass(const std::wstring& name);
    void applyShow(Window& w, INT command, Changes& changes);
    void maximize(Window& w, Changes& changes);
    void restoreNormal(Window& w, Changes& changes);
    void place(Window& w, const RECT& rect, Changes& changes);
    void notify(HWND window, const Changes& changes);
    void collectSubtree(HWND window, std::vector<HWND>& order);
    RECT clientOf(const Window& w) const;
    RECT screenRectOf(const Window& w) const;
    // The frame on each side and the caption above the client area of `w`'s style.
    INT frameOf(const Window& w) const;
    INT captionOf(const Window& w) const;
    BOOL readRect(HWND window, RECT* rect, RECT (WindowModel::*of)(const Window&) const) const;

    mutable std::mutex m_mutex;
    std::vector<WindowClass> m_classes;
    std::map<HWND, Window> m_windows;
    std::map<DWORD, std::deque<MSG>> m_queues;
    uintptr_t m_nextHandle = 0x10010;
    HWND m_foreground = nullptr;
    RECT m_monitor;
    RECT m_workArea;
    DWORD m_failNextCreation = 0;
    INT m_frame = kFrame;
    INT m_caption = kCaption;
    bool m_monitorAvailable = true;
    std::function<void()> m_postedHook;
    std::vector<std::wstring> m_registeredMessages;
};

}  // namespace Win32
