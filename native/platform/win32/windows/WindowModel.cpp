/*
 * Keeps the whole state of the window system in memory behind one mutex: classes, windows by
 * handle, a message queue for each thread, the foreground window and the monitor. Operations that
 * change a window follow one pattern: under the lock they alter the record and note in a Changes
 * what is different, then they release it, tell WindowView, and let notify() turn the Changes into
 * messages. Window procedures run with the lock released, because they call back into the model.
 * Events of the real windows come in through the real... methods and end in the same notify().
 */
#include "win32/windows/WindowModel.h"

#include <algorithm>

#include "text/Ascii.h"
#include "text/Utf.h"
#include "win32/base/LastError.h"
#include "win32/system/Process.h"
#include "win32/windows/WindowView.h"

namespace Win32 {
namespace {

// A made-up handle that is only compared, never dereferenced; monitorInfo() refuses any other
// value.
const HMONITOR kMonitor = reinterpret_cast<HMONITOR>(0x10001);
// Class atoms count up from here by position in m_classes, so the first class gets 0xC000 and the
// second 0xC001.
constexpr ATOM kFirstAtom = 0xC000;
constexpr LONG ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr LONG ERROR_INVALID_MONITOR_HANDLE = 1461;

// Compares through UTF-8, the form the text helper works on, folding ASCII letters only: "Main"
// equals "MAIN", while accented letters must match exactly. Registered message names are compared
// with it too.
bool sameClassName(const std::wstring& a, const std::wstring& b) {
    return Text::equalsIgnoringAsciiCase(*Text::utf32ToUtf8(a, Text::IllFormed::Replace),
                                         *Text::utf32ToUtf8(b, Text::IllFormed::Replace));
}

// Builds a rectangle whose size is never negative: (10, 20, -5, 30) gives left 10, top 20, right
// 10, bottom 50. Width and height elsewhere are plain differences and rely on this order of the
// edges.
RECT rectOf(LONG left, LONG top, LONG width, LONG height) {
    return RECT{left, top, left + std::max<LONG>(width, 0), top + std::max<LONG>(height, 0)};
}

LONG widthOf(const RECT& r) { return r.right - r.left; }
LONG heightOf(const RECT& r) { return r.bottom - r.top; }

// Right and bottom edges lie outside the rectangle, so one that starts at x = 1920 does not touch
// a monitor that ends at 1920.
bool intersects(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// WS_CAPTION is two bits and both must be set; a style with only 0x00800000 has a border but no
// caption, so a plain non-zero test would be wrong.
bool hasCaption(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION; }

}  // namespace

WindowModel& WindowModel::instance() {
    // Never destroyed: windows may still be torn down by static destructors at exit.
    static WindowModel* model = new WindowModel;
    return *model;
}

// Starts with a 1920 x 1080 monitor whose bottom 40 rows are outside the work area.
WindowModel::WindowModel() : m_monitor{0, 0, 1920, 1080}, m_workArea{0, 0, 1920, 1040} {}

// --- the world ---

void WindowModel::setWorkArea(const RECT& area) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_workArea = area;
}

// Both rectangles change under one lock, so no reader sees the new monitor with the old work area.
// Windows already placed, maximised ones included, keep their rectangles.
void WindowModel::setMonitor(const RECT& monitor, const RECT& workArea) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_monitor = monitor;
    m_workArea = workArea;
}

RECT WindowModel::workArea() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_workArea;
}

RECT WindowModel::monitorArea() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_monitor;
}

// Outer rectangles stay as they are; client areas are worked out from these values whenever asked
// for, so they shrink or grow at once, without a WM_SIZE.
void WindowModel::setFrameMetrics(INT frame, INT caption) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frame = frame;
    m_caption = caption;
}

INT WindowModel::frame() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frame;
}

INT WindowModel::caption() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_caption;
}

void WindowModel::setMonitorAvailable(bool available) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_monitorAvailable = available;
}

// Holds for one creation: create() clears the error as it reports it. Passing 0 takes back a
// failure not yet used.
void WindowModel::failNextCreation(DWORD error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failNextCreation = error;
}

// The hook runs on whichever thread posts, after the lock is released, so it must be fit to run on
// any thread that calls post().
void WindowModel::setPostedHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_postedHook = std::move(hook);
}

// Leaves the model as though another program were in front; no window is sent WM_ACTIVATE for it.
void WindowModel::clearForeground() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_foreground = nullptr;
}

// --- lookups (the lock is held) ---

WindowModel::Window* WindowModel::find(HWND window) {
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : &it->second;
}

const WindowModel::Window* WindowModel::find(HWND window) const {
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : &it->second;
}

// As find(), for callers that report failure: a missing window also sets the thread's last error.
WindowModel::Window* WindowModel::require(HWND window) {
    Window* w = find(window);
    if (!w)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

const WindowModel::Window* WindowModel::require(HWND window) const {
    const Window* w = find(window);
    if (!w)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// An unregistered class leaves an entry with an empty name, which an empty search name would
// match; create() therefore rules out empty names before it calls this.
WindowModel::WindowClass* WindowModel::findClass(const std::wstring& name) {
    for (WindowClass& c : m_classes)
        if (sameClassName(c.name, name))
            return &c;
    return nullptr;
}

INT WindowModel::frameOf(const Window& w) const { return (w.style & WS_THICKFRAME) ? m_frame : 0; }

INT WindowModel::captionOf(const Window& w) const { return hasCaption(w.style) ? m_caption : 0; }

// The client area in its own coordinates, so left and top are 0. With a frame of 8 and a caption
// of 23, an 800 x 600 window that has both gives 800 - 16 = 784 by 600 - 16 - 23 = 561. A window
// smaller than its borders gives 0, not a negative size.
RECT WindowModel::clientOf(const Window& w) const {
    LONG width = widthOf(w.rect);
    LONG height = heightOf(w.rect);
    if (w.style & WS_THICKFRAME) {
        width -= 2 * m_frame;
        height -= 2 * m_frame;
    }
    if (hasCaption(w.style))
        height -= m_caption;
    return RECT{0, 0, std::max<LONG>(width, 0), std::max<LONG>(height, 0)};
}

// Climbs from parent to parent, adding each one's client origin. A child at (10, 10) in a window
// at (100, 50) with frame 8 and caption 23 lands at 10 + 100 + 8 = 118 and 10 + 50 + 8 + 23 = 91.
// A window without a parent keeps its own rectangle.
RECT WindowModel::screenRectOf(const Window& w) const {
    RECT r = w.rect;
    for (const Window* parent = find(w.parent); parent; parent = find(parent->parent)) {
        // The parent's client area starts inside its frame and below its caption.
        LONG dx = parent->rect.left;
        LONG dy = parent->rect.top;
        if (parent->style & WS_THICKFRAME) {
            dx += m_frame;
            dy += m_frame;
        }
        if (hasCaption(parent->style))
            dy += m_caption;
        r = RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    }
    return r;
}

// --- classes ---

ATOM WindowModel::registerClass(const WNDCLASSEXW* windowClass) {
    // Checked before the lock since only the caller's data is read. Refusing a null procedure
    // here, as setLong() also does, is what lets send() call a window's procedure without testing
    // it.
    if (!windowClass || windowClass->cbSize != sizeof(WNDCLASSEXW) || !windowClass->lpfnWndProc ||
        !windowClass->lpszClassName || !*windowClass->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (findClass(windowClass->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    m_classes.push_back(WindowClass{windowClass->lpszClassName, windowClass->lpfnWndProc});
    // The atom follows from the entry's position, so entries must never be removed or reordered.
    return ATOM(kFirstAtom + m_classes.size() - 1);
}

BOOL WindowModel::unregisterClass(LPCWSTR className) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::wstring name = className ? className : L"";
    auto it = std::find_if(m_classes.begin(), m_classes.end(),
                           [&](const WindowClass& c) { return sameClassName(c.name, name); });
    if (it == m_classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // A window copies its class's name and procedure at creation, so this search by name is what
    // finds classes still in use; the class keeps no count.
    for (const auto& entry : m_windows) {
        if (sameClassName(entry.second.className, name)) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    }
    // Atoms already handed out keep naming their classes: the slot is emptied, not removed.
    it->name.clear();
    it->procedure = nullptr;
    return TRUE;
}

// --- windows ---

HWND WindowModel::create(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, INT x, INT y,
                         INT width, INT height, HWND parent, HINSTANCE instance, LPVOID param) {
    const std::wstring name = className ? className : L"";
    HWND handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Comes before the other checks, so a failure asked for is reported even when the
        // arguments are wrong as well.
        if (m_failNextCreation) {
            SetLastError(m_failNextCreation);
            m_failNextCreation = 0;
            return nullptr;
        }
        WindowClass* windowClass = name.empty() ? nullptr : findClass(name);
        if (!windowClass) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        if ((style & WS_CHILD) && !parent) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        if (parent && !require(parent))
            return nullptr;
        const bool topLevel = !(style & WS_CHILD);
        // CW_USEDEFAULT in x decides for y too, and in width for height, whatever those two hold.
        // With the starting work area a top-level window gets (0, 0) and 960 x 520, and a child
        // gets zeros.
        if (x == CW_USEDEFAULT) {
            x = topLevel ? m_workArea.left : 0;
            y = topLevel ? m_workArea.top : 0;
        }
        if (width == CW_USEDEFAULT) {
            width = topLevel ? widthOf(m_workArea) / 2 : 0;
            height = topLevel ? heightOf(m_workArea) / 2 : 0;
        }
        Window w;
        w.className = windowClass->name;
        w.title = windowName ? windowName : L"";
        // Visibility lives in its own field; the style bit is kept out here and put back when the
        // style is read, so the two cannot disagree. The window stays hidden until show() below.
        w.style = style & ~WS_VISIBLE;
        w.exStyle = exStyle;
        w.parent = parent;
        // post() puts the window's messages in this thread's queue, so the creating thread is the
        // one that must peek for them.
        w.thread = GetCurrentThreadId();
        w.rect = rectOf(x, y, width, height);
        // The rectangle to return to after being minimised or maximised; at first it is simply the
        // current one.
        w.normal = w.rect;
        w.procedure = windowClass->procedure;
        handle = reinterpret_cast<HWND>(m_nextHandle);
        m_nextHandle += 4;  // never reused, so a stale handle stays invalid
        m_windows.emplace(handle, std::move(w));
        if (parent)
            find(parent)->children.push_back(handle);
    }
    // Lives on this stack frame, and so does what the procedure reads through lParam: the pointer
    // must not be kept after the message. Position and size are those after CW_USEDEFAULT was
    // resolved.
    CREATESTRUCTW create;
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.hwndParent = parent;
    create.cx = width;
    create.cy = height;
    create.x = x;
    create.y = y;
    create.style = LONG(style);
    create.lpszName = windowName;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    // A refused WM_NCCREATE stops the test before WM_CREATE is sent. Either refusal goes through
    // destroy(), which also takes the handle out of the parent's list of children.
    if (!send(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) ||
        send(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        destroy(handle);
        return nullptr;
    }
    // Both marked by hand, because there is no earlier rectangle to compare with and the procedure
    // still needs its first WM_MOVE and WM_SIZE.
    Changes initial;
    initial.moved = true;
    initial.resized = true;
    notify(handle, initial);
    if (style & WS_VISIBLE)
        show(handle, SW_SHOW);
    WindowView::changed(handle);
    if (parent)
        WindowView::changed(parent);
    return handle;
}

// Lists a window before its children, depth first: for A with children B and C, and D inside B,
// the order is A, B, D, C. The lock must be held.
void WindowModel::collectSubtree(HWND window, std::vector<HWND>& order) {
    order.push_back(window);
    if (const Window* w = find(window))
        for (HWND child : w->children)
            collectSubtree(child, order);
}

// Marks the subtree under the lock, sends the two rounds of messages without it, then erases the
// records under the lock again. The records stay until the end so that procedures can still use
// their handles and user data while they clean up.
BOOL WindowModel::destroy(HWND window) {
    std::vector<HWND> order;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Window* w = require(window);
        if (!w)
            return FALSE;
        if (w->destroying)
            return TRUE;  // a procedure asked again while being destroyed
        collectSubtree(window, order);
        // The whole subtree is marked before any message goes out, so a parent's WM_DESTROY
        // handler that destroys a child itself gets TRUE and the child is not sent its messages
        // twice.
        for (HWND h : order) {
            Window* each = find(h);
            each->destroying = true;
            each->visible = false;
            if (m_foreground == h)
                m_foreground = nullptr;
        }
    }
    for (HWND h : order)
        send(h, WM_DESTROY, 0, 0);
    // Reverse order, so children get WM_NCDESTROY before their parent: C, D, B, A for the order A,
    // B, D, C.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        send(*it, WM_NCDESTROY, 0, 0);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Read before the erase below, since the window's record goes with it and the parent's view is
    // still to be refreshed.
    const HWND parentHandle = find(window)->parent;
    if (Window* parent = find(parentHandle)) {
        auto& siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    }
    for (HWND h : order)
        m_windows.erase(h);
    // Done after the last message was sent, so that messages the procedures posted to these
    // windows during their destruction are dropped as well.
    for (auto& queue : m_queues) {
        std::deque<MSG>& messages = queue.second;
        messages.erase(std::remove_if(messages.begin(), messages.end(),
                                      [&](const MSG& m) {
                                          return std::find(order.begin(), order.end(), m.hwnd) != order.end();
                                      }),
                       messages.end());
    }
    WindowView::changed(window);
    if (parentHandle)
        WindowView::changed(parentHandle);
    return TRUE;
}

bool WindowModel::exists(HWND window) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return find(window) != nullptr;
}

BOOL WindowModel::isVisible(HWND window) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A window shows only when its parents do.
    for (const Window* w = find(window); w; w = find(w->parent))
        if (!w->visible)
            return FALSE;
    // The loop also ends without a result when the handle is unknown from the start, so the window
    // itself is looked up once more.
    return find(window) ? TRUE : FALSE;
}

HWND WindowModel::parentOf(HWND window) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Window* w = require(window);
    return w ? w->parent : nullptr;
}

// --- messages ---

LRESULT WindowModel::send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC procedure = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Window* w = require(window);
        if (!w)
            return 0;
        procedure = w->procedure;
    }
    return procedure(window, message, wParam, lParam);
}

BOOL WindowModel::post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A message without a window goes to the caller's own queue.
        DWORD thread = GetCurrentThreadId();
        if (window) {
            const Window* w = require(window);
            if (!w)
                return FALSE;
            thread = w->thread;
        }
        MSG queued;
        queued.hwnd = window;
        queued.message = message;
        queued.wParam = wParam;
        queued.lParam = lParam;
        m_queues[thread].push_back(queued);
        // Copied so that it can be called after the lock is released: the hook may then use the
        // model, and replacing it meanwhile does no harm.
        hook = m_postedHook;
    }
    if (hook)
        hook();
    return TRUE;
}

// Scans the calling thread's queue from the oldest message and stops at the first that fits.
// Messages passed over stay in place and in order, so a filtered peek can take a later message
// before an earlier one. An empty queue returns FALSE without an error.
BOOL WindowModel::peek(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage) {
    if (!message) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    auto queue = m_queues.find(GetCurrentThreadId());
    if (queue == m_queues.end())
        return FALSE;
    std::deque<MSG>& messages = queue->second;
    const bool anyMessage = filterMin == 0 && filterMax == 0;
    for (auto it = messages.begin(); it != messages.end(); ++it) {
        if (window && it->hwnd != window)
            continue;
        if (!anyMessage && (it->message < filterMin || it->message > filterMax))
            continue;
        *message = *it;
        if (removeMessage & PM_REMOVE)
            messages.erase(it);
        return TRUE;
    }
    return FALSE;
}

// --- show state and placement ---

void WindowModel::place(Window& w, const RECT& rect, Changes& changes) {
    if (rect.left != w.rect.left || rect.top != w.rect.top)
        changes.moved = true;
    if (widthOf(rect) != widthOf(w.rect) || heightOf(rect) != heightOf(w.rect))
        changes.resized = true;
    w.rect = rect;
}

// Changes the record only and gathers in `changes` what notify() must send, so it can run with the
// lock held. An unknown command does nothing. Clearing the foreground of a window that became
// hidden is the caller's part.
void WindowModel::applyShow(Window& w, INT command, Changes& changes) {
    // Showing a window already shown records nothing, which spares it a second WM_SHOWWINDOW.
    const auto setVisible = [&](bool visible) {
        if (w.visible != visible) {
            w.visible = visible;
            changes.visibilityChanged = true;
            changes.nowVisible = visible;
        }
    };
    switch (command) {
    case SW_HIDE:
        setVisible(false);
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        setVisible(true);
        // A window minimised while maximised comes back maximised, as Windows brings it back.
        if (w.minimized && w.maximized)
            maximize(w, changes);
        else if (w.minimized || w.maximized)
            restoreNormal(w, changes);
        break;
    // These make the window visible and leave a minimised or maximised state as it is.
    case SW_SHOW:
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
        setVisible(true);
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        setVisible(true);
        // The rectangle and the maximised flag are kept: the flag is what later brings the window
        // back maximised.
        if (!w.minimized) {
            w.minimized = true;
            changes.resized = true;
            changes.sizeKind = SIZE_MINIMIZED;
        }
        break;
    case SW_MAXIMIZE:
        setVisible(true);
        // A minimised window keeps its maximised state to come back to: that is no reason to stay.
        if (w.minimized || !w.maximized)
            maximize(w, changes);
        break;
    default:
        break;
    }
}

// Leaves w.normal alone, since that is where restoreNormal() returns to. A child fills its
// parent's client area, any other window the work area.
void WindowModel::maximize(Window& w, Changes& changes) {
    w.minimized = false;
    w.maximized = true;
    const Window* parent = find(w.parent);
    place(w, parent ? clientOf(*parent) : m_workArea, changes);
    // Set even when the rectangle stays the same, because the change of state alone must reach the
    // window as a WM_SIZE with the new kind.
    changes.resized = true;
    changes.sizeKind = SIZE_MAXIMIZED;
}

void WindowModel::restoreNormal(Window& w, Changes& changes) {
    w.minimized = w.maximized = false;
    place(w, w.normal, changes);
    changes.resized = true;
    changes.sizeKind = SIZE_RESTORED;
}

// Sends what `changes` holds in a fixed order: shown or hidden, moved, resized. Sizes and origin
// are read under the lock first and the messages sent after, so the caller must have let go of the
// lock. If a handler destroys the window, the later sends find no window and do nothing.
void WindowModel::notify(HWND window, const Changes& changes) {
    RECT client;
    POINT origin;
    bool buttonCreated = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Window* w = find(window);
        if (!w)
            return;
        client = clientOf(*w);
        origin.x = w->rect.left + ((w->style & WS_THICKFRAME) ? m_frame : 0);
        origin.y = w->rect.top + ((w->style & WS_THICKFRAME) ? m_frame : 0) + (hasCaption(w->style) ? m_caption : 0);
        // A top-level window gets its taskbar button when it first shows, and keeps it.
        if (changes.nowVisible && !w->parent && !w->hasTaskbarButton)
            buttonCreated = w->hasTaskbarButton = true;
    }
    if (changes.visibilityChanged)
        send(window, WM_SHOWWINDOW, changes.nowVisible ? TRUE : FALSE, 0);
    // Coordinates are cut to 16 bits: an origin of -8 travels as 0xFFF8, and the receiver has to
    // read it as signed. They are those of the client area, not of the outer rectangle.
    if (changes.moved)
        send(window, WM_MOVE, 0, MAKELPARAM(WORD(origin.x), WORD(origin.y)));
    if (changes.resized)
        send(window, WM_SIZE, changes.sizeKind, MAKELPARAM(WORD(client.right), WORD(client.bottom)));
    // The taskbar announces the button afterwards, as the shell does, to the window alone.
    if (buttonCreated)
        post(window, registerMessage(L"TaskbarButtonCreated"), 0, 0);
}

BOOL WindowModel::show(HWND window, INT command) {
    Changes changes;
    BOOL wasVisible = FALSE;
    HWND parent = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Window* w = require(window);
        if (!w)
            return FALSE;
        // Taken before the command is applied, and from the window's own flag: a child shown
        // inside a hidden parent counts as visible here, unlike in isVisible().
        wasVisible = w->visible ? TRUE : FALSE;
        applyShow(*w, command, changes);
        // A hidden window cannot stay in front, so foreground() answers null until another window
        // is brought forward.
        if (!w->visible && m_foreground == window)
            m_foreground = nullptr;
        parent = w->parent;
    }
    // The view is told before the procedure hears of the change, so anything the handlers do next
    // is told to the view after it.
    WindowView::changed(window);
    // What fills the parent's real window stands for its children.
    if (parent)
        WindowView::changed(parent);
    notify(window, changes);
    return wasVisible;
}

BOOL WindowModel::setPosition(HWND window, HWND insertAfter, INT x, INT y, INT width, INT height, UINT flags) {
    Changes changes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Window* w = require(window);
        if (!w)
            return FALSE;
        // Starts from the present rectangle so that each flag can hold back its half: with
        // SWP_NOSIZE the size stays and only x and y count, with SWP_NOMOVE the reverse.
        RECT r = w->rect;
        if (!(flags & SWP_NOMOVE))
            r = rectOf(x, y, widthOf(r), heightOf(r));
        if (!(flags & SWP_NOSIZE))
            r = rectOf(r.left, r.top, width, height);
        place(*w, r, changes);
        // A minimised or maximised window moves now but keeps the rectangle it will be restored
        // to.
        if (!w->minimized && !w->maximized)
            w->normal = w->rect;
        if (!(flags & SWP_NOZORDER)) {
            if (insertAfter == HWND_TOPMOST)
                w->exStyle |= WS_EX_TOPMOST;
            else if (insertAfter == HWND_NOTOPMOST)
                w->exStyle &= ~WS_EX_TOPMOST;
        }
        if (flags & SWP_SHOWWINDOW)
            applyShow(*w, SW_SHOWNA, changes);
        if (flags & SWP_HIDEWINDOW) {
            applyShow(*w, SW_HIDE, changes);
            if (m_foreground == window)
                m_foreground = nullptr;
        }
    }
    WindowView::changed(window);
    notify(window, changes);
    return TRUE;
}

// Shared body of windowRect() and clientRect(); `of` is the method that works out the rectangle,
// and it must expect the lock to be held, as both used here do.
BOOL WindowModel::readRect(HWND window, RECT* rect, RECT (WindowModel::*of)(const Window&) const) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Window* w = require(window);
    if (!w)
        return FALSE;
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *rect = (this->*of)(*w);
    return TRUE;
}

BOOL WindowModel::windowRect(HWND window, RECT* rect) const { return readRect(window, rect, &WindowModel::screenRectOf); }

BOOL WindowModel::clientRect(HWND window, RECT* rect) const { return readRect(window, rect, &WindowModel::clientOf); }

BOOL WindowModel::clientToScreen(HWND window, POINT* point) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Window* w = require(window);
    if (!w)
        return FALSE;
    if (!point) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The outer corner on the screen plus the window's own borders: for a window at (100, 50) with
    // frame 8 and caption 23, client point (0, 0) becomes (108, 81).
    const RECT outer = screenRectOf(*w);
    point->x += outer.left + frameOf(*w);
    point->y += outer.top + frameOf(*w) + captionOf(*w);
    return TRUE;
}

BOOL WindowModel::setPlacement(HWND window, const WINDOWPLACEMENT* placement) {
    if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Changes changes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Window* w = require(window);
        if (!w)
            return FALSE;
        // Stored before the command is applied, so a maximised window restored by this same call
        // goes to the new position. One that stays minimised or maximised does not move; the
        // position waits for its restoring.
        w->normal = placement->rcNormalPosition;
        if (!w->minimized && !w->maximized)
            place(*w, w->normal, changes);
        // A show command of SW_HIDE (0) hides the window, so a caller that fills in only the
        // position must still set showCmd.
        applyShow(*w, INT(placement->showCmd), changes);
        if (!w->visible && m_foreground == window)
            m_foreground = nullptr;
    }
    WindowView::changed(window);
    notify(window, changes);
    return TRUE;
}

// The caller sets `length` before the call. Being hidden is not reported: a hidden window answers
// with the state it would have when shown.
BOOL WindowModel::placement(HWND window, WINDOWPLACEMENT* placement) const {
    if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const Window* w = require(window);
    if (!w)
        return FALSE;
    placement->flags = w->minimized && w->maximized ? WPF_RESTORETOMAXIMIZED : 0;
    placement->showCmd = UINT(w->minimized ? SW_SHOWMINIMIZED : w->maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    placement->rcNormalPosition = w->normal;
    return TRUE;
}

// --- window data ---

LONG_PTR WindowModel::setLong(HWND window, INT index, LONG_PTR value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Window* w = require(window);
    if (!w)
        return 0;
    LONG_PTR previous = 0;
    switch (index) {
    case GWLP_USERDATA:
        previous = w->userData;
        w->userData = value;
        break;
    case GWLP_WNDPROC:
        if (!value) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        previous = reinterpret_cast<LONG_PTR>(w->procedure);
        w->procedure = reinterpret_cast<WNDPROC>(value);
        break;
    // The visible bit of the new value is ignored, so visibility changes only through the showing
    // and hiding calls, which also send the messages that go with it.
    case GWL_STYLE:
        previous = LONG_PTR(w->style | (w->visible ? WS_VISIBLE : 0));
        w->style = DWORD(value) & ~WS_VISIBLE;
        break;
    case GWL_EXSTYLE:
        previous = LONG_PTR(w->exStyle);
        w->exStyle = DWORD(value);
        break;
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    // Only the styles affect the real window; it is told nothing about user data or the procedure.
    if (index == GWL_STYLE || index == GWL_EXSTYLE)
        WindowView::changed(window);
    return previous;
}

LONG_PTR WindowModel::getLong(HWND window, INT index) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Window* w = require(window);
    if (!w)
        return 0;
    switch (index) {
    case GWLP_USERDATA: return w->userData;
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->procedure);
    case GWL_STYLE: return LONG_PTR(w->style | (w->visible ? WS_VISIBLE : 0));
    case GWL_EXSTYLE: return LONG_PTR(w->exStyle);
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
    }
}

BOOL WindowModel::setForeground(HWND window) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Window* w = require(window);
    if (!w)
        return FALSE;
    // Climbs to the window that has no parent, since only that one can be in front: asking for a
    // child brings its top-level window forward.
    HWND top = window;
    while (w->parent) {
        top = w->parent;
        w = find(top);
    }
    m_foreground = top;
    // A count and not a flag, so that a request for the window already in front still shows up as
    // a difference in viewState().
    ++find(top)->presents;
    WindowView::changed(top);
    return TRUE;
}

HWND WindowModel::foreground() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_foreground;
}

// --- the real windows ---

bool WindowModel::viewState(HWND window, ViewState* state) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Window* w = find(window);
    if (!w || w->parent || w->destroying)
        return false;
    state->title = w->title;
    state->frame = frameOf(*w);
    state->caption = captionOf(*w);
    // The client area in screen coordinates, the form realConfigured() takes back: the outer (100,
    // 50, 900, 650) with frame 8 and caption 23 gives (108, 81, 892, 642).
    state->client = RECT{w->rect.left + state->frame, w->rect.top + state->frame + state->caption,
                         w->rect.right - state->frame, w->rect.bottom - state->frame};
    state->visible = w->visible;
    state->minimized = w->minimized;
    state->maximized = w->maximized;
    state->topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
    state->presents = w->presents;
    // True for a window without children; otherwise at least one child must itself be visible.
    state->childrenShown = w->children.empty() || std::any_of(w->children.begin(), w->children.end(), [this](HWND child) {
                               const Window* each = find(child);
                               return each && each->visible;
                           });
    return true;
}

// The user moved or sized the real window, whose new client area is given in screen coordinates.
// The model adds its borders to get the outer rectangle, lets the procedure adjust that through
// WM_SIZING, then stores the result and sends the messages. The lock is released while the
// procedure runs.
void WindowModel::realConfigured(HWND window, const RECT& client) {
    RECT proposed;
    WPARAM edge = 0;
    bool sizing = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Window* w = find(window);
        // A minimised window keeps its rectangle, so what the window system reports for it is
        // ignored.
        if (!w || w->parent || w->destroying || w->minimized)
            return;
        const INT frame = frameOf(*w);
        const INT caption = captionOf(*w);
        proposed = RECT{client.left - frame, client.top - frame - caption, client.right + frame, client.bottom + frame};
        const RECT& now = w->rect;
        const bool left = proposed.left != now.left;
        const bool right = proposed.right != now.right;
        const bool top = proposed.top != now.top;
        const bool bottom = proposed.bottom != now.bottom;
        // Only a change of size on a window with WS_THICKFRAME counts as a drag of an edge; a
        // plain move sends no WM_SIZING.
        sizing = (w->style & WS_THICKFRAME) && (widthOf(proposed) != widthOf(now) || heightOf(proposed) != heightOf(now));
        // The edges that moved while the size changed; a corner when one of each did.
        const WPARAM horizontal = left && !right ? WMSZ_LEFT : right ? WMSZ_RIGHT : 0;
        // When both opposite edges moved, bottom wins over top, and right over left in the line
        // above.
        const WPARAM vertical = top && !bottom ? WMSZ_TOP : bottom ? WMSZ_BOTTOM : 0;
        // Follows the WMSZ numbering: a corner is the side plus 3 at the top or plus 6 at the
        // bottom. Left (1) with bottom is 1 + 6 = 7, WMSZ_BOTTOMLEFT; right (2) with top is 2 + 3
        // = 5, WMSZ_TOPRIGHT. For a single edge one term is 0, so the sum is that edge.
        edge = horizontal && vertical ? (vertical == WMSZ_TOP ? horizontal + 3 : horizontal + 6) : horizontal + vertical;
    }
    if (sizing)
        send(window, WM_SIZING, edge, reinterpret_cast<LPARAM>(&proposed));
    Changes changes;
    bool corrected = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Window* w = find(window);
        // Looked up and tested again, because the procedure may have destroyed or minimised the
        // window meanwhile. Its style may have changed too, so the borders are read anew.
        if (!w || w->destroying || w->minimized)
            return;
        const INT frame = frameOf(*w);
        const INT caption = captionOf(*w);
        // True when the outer rectangle to be stored no longer matches the client area that the
        // real window reported.
        corrected = proposed.left + frame != client.left || proposed.top + frame + caption != client.top ||
                    proposed.right - frame != client.right || proposed.bottom - frame != client.bottom;
        place(*w, proposed, changes);
        // A maximised window's size is not one to restore to, so the normal rectangle is kept
        // then.
        if (!w->maximized)
            w->normal = w->rect;
        changes.sizeKind = w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
    }
    // The real window takes the procedure's correction as a drag on Windows would.
    if (corrected)
        WindowView::changed(window);
    notify(window, changes);
}

// Nothing is done when the model already agrees, which stops the report of a change that the model
// itself asked for from causing messages again. The view is not told, since the news came from the
// real window.
void WindowModel::realStateChanged(HWND window, bool minimized, bool maximized) {
    Changes changes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Window* w = find(window);
        if (!w || w->destroying || (w->minimized == minimized && w->maximized == maximized))
            return;
        // The window system's word is the state, not a command: a window it shows neither
        // minimised nor maximised is normal, whatever Windows would restore it to.
        if (minimized)
            applyShow(*w, SW_SHOWMINIMIZED, changes);
        else if (maximized)
            applyShow(*w, SW_MAXIMIZE, changes);
        else
            restoreNormal(*w, changes);
    }
    notify(window, changes);
}

void WindowModel::realFocusChanged(HWND window, bool focused) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!find(window))
            return;
        if (focused)
            m_foreground = window;
        else if (m_foreground == window)
            m_foreground = nullptr;
    }
    // WM_ACTIVATE goes first and WM_SETFOCUS follows only on gaining focus; losing it sends just
    // the first, with WA_INACTIVE.
    send(window, WM_ACTIVATE, focused ? WA_ACTIVE : WA_INACTIVE, 0);
    if (focused)
        send(window, WM_SETFOCUS, 0, 0);
}

// --- the monitor ---

UINT WindowModel::registerMessage(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // notify() calls this with the lock released, as it must, because the lock is taken again
    // here.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < m_registeredMessages.size(); ++i)
        if (sameClassName(m_registeredMessages[i], name))
            return UINT(0xC000 + i);
    // Ids run from 0xC000 to 0xFFFF, which is 0x4000 names; with 0x3FFF stored there is room for
    // one more, 0xC000 + 0x3FFF = 0xFFFF. Names are never removed, so an id holds for the life of
    // the process.
    if (m_registeredMessages.size() > 0x3FFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    m_registeredMessages.emplace_back(name);
    return UINT(0xC000 + m_registeredMessages.size() - 1);
}

DWORD WindowModel::threadOf(HWND window) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Window* w = find(window);
    return w ? w->thread : 0;
}

HMONITOR WindowModel::monitorFromRect(const RECT* rect, DWORD flags) const {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Any flag other than MONITOR_DEFAULTTONULL gets the one monitor, however far away the
    // rectangle is.
    if (flags == MONITOR_DEFAULTTONULL && !intersects(*rect, m_monitor))
        return nullptr;
    return kMonitor;
}

HMONITOR WindowModel::monitorFromWindow(HWND window, DWORD flags) const {
    RECT rect;
    // Uses the screen rectangle, so a child is judged by where it really appears. An unknown
    // window gives null whatever the flags say. Each of the two calls takes the lock itself, so it
    // must not be held here.
    if (!windowRect(window, &rect))
        return nullptr;
    return monitorFromRect(&rect, flags);
}

BOOL WindowModel::monitorInfo(HMONITOR monitor, MONITORINFO* info) const {
    if (monitor != kMonitor) {
        SetLastError(ERROR_INVALID_MONITOR_HANDLE);
        return FALSE;
    }
    if (!info || info->cbSize < sizeof(MONITORINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The handle is still given out by the monitorFrom... methods in this state; it is only the
    // query for details that fails.
    if (!m_monitorAvailable) {
        SetLastError(ERROR_INVALID_MONITOR_HANDLE);
        return FALSE;
    }
    info->rcMonitor = m_monitor;
    info->rcWork = m_workArea;
    info->dwFlags = MONITORINFOF_PRIMARY;
    return TRUE;
}

}  // namespace Win32
