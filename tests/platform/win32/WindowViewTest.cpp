// The real windows behind the window model, on the X server the tests run under: a top-level window
// is mapped with the model's title and client geometry, and what the window system does to it (a
// close request, a move or size, a window manager's minimise or maximise, the focus) comes back as
// the model's change and the procedure's messages; what the model asks (keep above, minimised)
// reaches the X server; the scripted user's close and drop go through the real window; the
// procedure's painting shows where no child window's widget covers it. Each wait runs the GLib
// loop until what it waits for is there, with a deadline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// The layer's names first: GLib's and Xlib's macros (TRUE, FALSE, None, ...) come after them.
#include "win32/testing/ScriptedUser.h"
#include "win32/windows/GtkSession.h"
#include "win32/windows/Paint.h"
#include "win32/windows/Window.h"
#include "win32/windows/WindowModel.h"
#include "win32/windows/WindowView.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// In milliseconds. A wait ends as soon as its condition holds, so only a failing one takes this
// long.
constexpr int kWaitMs = 5000;

// What the procedure saw, as "<message> <details>" lines; WM_GETMINMAXINFO is answered, not kept.
std::vector<std::string> g_seen;
// The width the procedure's WM_SIZING answer keeps a frame at, 0 for none.
LONG g_sizingWidth = 0;

// Notes what the window system's actions turn into, then leaves the message to the default
// handling, which is what destroys a window on WM_CLOSE.
LRESULT realProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE: g_seen.push_back("CLOSE"); break;
    // The position is the client area's, not the frame's: a window at 300,250 gives "MOVE
    // 308,281". LOWORD and HIWORD are unsigned, so a negative coordinate would show as a large
    // number.
    case WM_MOVE: g_seen.push_back("MOVE " + std::to_string(LOWORD(lParam)) + "," + std::to_string(HIWORD(lParam))); break;
    case WM_SIZE:
        g_seen.push_back("SIZE " + std::to_string(wParam) + " " + std::to_string(LOWORD(lParam)) + "x" +
                         std::to_string(HIWORD(lParam)));
        break;
    case WM_SIZING: {
        // lParam points at the frame rectangle under change, and what the procedure writes into it
        // is what the sender goes on with. wParam names the dragged edge, 2 for the right and 7
        // for the bottom left.
        auto* rect = reinterpret_cast<RECT*>(lParam);
        g_seen.push_back("SIZING " + std::to_string(wParam));
        // The left edge stays and the right one gives way: with 500 wanted and the left edge at
        // 242, the right one lands on 742.
        if (g_sizingWidth)
            rect->right = rect->left + g_sizingWidth;
        break;
    }
    case WM_ACTIVATE: g_seen.push_back("ACTIVATE " + std::to_string(wParam)); break;
    case WM_GETMINMAXINFO:
        // The smallest frame the user may drag to. The windows these tests make are all larger, so
        // it does not alter the expected sizes.
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{300, 200};
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// What the procedure was told of the window's place and size; the window system's focus comes
// when it comes.
std::vector<std::string> placingSeen() {
    std::vector<std::string> seen;
    // Filtering by prefix drops both "ACTIVATE 0" and "ACTIVATE 1", so the rest can be compared as
    // an exact list.
    for (const std::string& entry : g_seen)
        if (entry.rfind("ACTIVATE", 0) != 0)
            seen.push_back(entry);
    return seen;
}

// Compares whole entries, details included.
bool saw(const std::string& entry) { return std::find(g_seen.begin(), g_seen.end(), entry) != g_seen.end(); }

std::vector<LONG> rectOf(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    return {r.left, r.top, r.right, r.bottom};
}

// The X window's geometry as the server has it: root position, then size.
std::vector<int> xGeometry(GtkWidget* window) {
    GdkWindow* gdk = gtk_widget_get_window(window);
    // An empty result means not mapped yet. It equals no expected geometry, so a wait that
    // compares against one simply goes on.
    if (!gdk || !gdk_window_is_visible(gdk))
        return {};
    int x = 0, y = 0, width = 0, height = 0;
    // This call gives a position relative to the X parent, which may be a window manager's frame,
    // so only the size is taken from it. The root position comes from the origin call.
    gdk_window_get_geometry(gdk, nullptr, nullptr, &width, &height);
    gdk_window_get_origin(gdk, &x, &y);
    return {x, y, width, height};
}

// Both helpers need a realized widget, as it has no GDK window before that.
Display* xDisplay(GtkWidget* window) { return GDK_WINDOW_XDISPLAY(gtk_widget_get_window(window)); }
::Window xWindow(GtkWidget* window) { return GDK_WINDOW_XID(gtk_widget_get_window(window)); }

// The atoms of the window's _NET_WM_STATE property, by name.
std::vector<std::string> netWmState(GtkWidget* window) {
    Display* display = xDisplay(window);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<std::string> names;
    // The read succeeds with null data when the property is not there, so both are checked, and a
    // missing property gives an empty list. The 64 counts 32-bit units, enough for 64 atoms.
    if (XGetWindowProperty(display, xWindow(window), XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False,
                           XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data) {
        for (unsigned long i = 0; i < count; ++i) {
            // Xlib hands out format 32 data as an array of longs whatever their width, which is
            // why it can be read as Atoms.
            char* name = XGetAtomName(display, reinterpret_cast<Atom*>(data)[i]);
            names.emplace_back(name);
            // The name was allocated by Xlib and is copied into the vector first.
            XFree(name);
        }
        XFree(data);
    }
    return names;
}

// What a window manager does to tell a window of its new state: it sets _NET_WM_STATE.
void setNetWmState(GtkWidget* window, const std::vector<const char*>& states) {
    Display* display = xDisplay(window);
    std::vector<Atom> atoms;
    for (const char* state : states)
        atoms.push_back(XInternAtom(display, state, False));
    // The whole list is replaced, so states left out of it are dropped. An empty list leaves the
    // property with no atoms, which is how the states test restores its window.
    XChangeProperty(display, xWindow(window), XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(atoms.data()), int(atoms.size()));
    // Requests wait in Xlib's buffer; flushing sends them before the test starts to wait for their
    // effect.
    XFlush(display);
}

class WindowViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WNDCLASSEXW windowClass;
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = realProcedure;
        windowClass.lpszClassName = L"Real Window Test";
        ASSERT_NE(RegisterClassExW(&windowClass), 0);
    }
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so without a display the tests
        // fail instead of passing unseen.
        ASSERT_TRUE(Win32::GtkSession::available()) << "the tests of real windows need a display";
        g_seen.clear();
        g_sizingWidth = 0;
    }
    // Creates a hidden window. Nothing here keeps the handle, so each test sees to the end of its
    // own windows.
    HWND make(LPCWSTR title, INT x, INT y, INT width, INT height) {
        return CreateWindowExW(0, L"Real Window Test", title, WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr,
                               nullptr, nullptr, nullptr);
    }
    // Shows the window and waits until its real window is mapped where the model's client area is.
    GtkWidget* showAndMap(HWND window) {
        ShowWindow(window, SW_SHOW);
        // The widget is asked for after the window is shown. The check below does not stop this
        // function, as it returns a value, so callers assert on the result themselves.
        GtkWidget* real = Win32::WindowView::gtkWindowOf(window);
        EXPECT_NE(real, nullptr);
        RECT client;
        GetClientRect(window, &client);
        const std::vector<LONG> frame = rectOf(window);
        // The model's rectangle includes frame and caption, while the real window is the client
        // area alone. A window at 100,50 is therefore expected at 108,81.
        const std::vector<int> expected = {frame[0] + 8, frame[1] + 8 + 23, client.right, client.bottom};
        EXPECT_TRUE(Win32::GtkSession::iterateUntil([&] { return xGeometry(real) == expected; }, kWaitMs))
            << "the real window is mapped at the model's client area";
        return real;
    }
    // Hands the queued messages to the procedure. Tests call it when they are ready for a posted
    // close to take effect, so that they can look at the window before that.
    static void drain() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
};

TEST_F(WindowViewTest, AShownWindowIsMappedWithTheModelsTitleAndClientArea) {
    HWND window = make(L"Tarsek Musik \u00e9t\u00e9", 100, 50, 640, 480);
    GtkWidget* real = showAndMap(window);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(xGeometry(real), (std::vector<int>{108, 81, 624, 441})) << "frame 8 on each side, caption 23 above";
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(real)), "Tarsek Musik \u00e9t\u00e9");
    // The widget carries its model handle under this key, which gives the way back from a GTK
    // window to the model.
    EXPECT_EQ(g_object_get_data(G_OBJECT(real), "win32-window"), static_cast<void*>(window));
    // Placing the real window makes the X server report its geometry. Read as a change by the
    // user, that report would move the model or send messages a second time.
    EXPECT_EQ(rectOf(window), (std::vector<LONG>{100, 50, 740, 530})) << "the echo of our own placing changes nothing";

    // The client area follows by the same sums: 200 + 8, 150 + 8 + 23, 500 - 16 and 400 - 39.
    SetWindowPos(window, nullptr, 200, 150, 500, 400, SWP_NOZORDER);
    EXPECT_TRUE(Win32::GtkSession::iterateUntil([&] { return xGeometry(real) == std::vector<int>{208, 181, 484, 361}; },
                                                kWaitMs))
        << "the real window follows the model";
    EXPECT_EQ(rectOf(window), (std::vector<LONG>{200, 150, 700, 550}));

    // The toolkit may move a window before it sizes it: the step between is no change of the user's.
    g_seen.clear();
    // The new place gives 308,281 and 584 x 461. The direct X call below goes to that same place,
    // which can show the window there while it still has its old size of 484 x 361.
    SetWindowPos(window, nullptr, 300, 250, 600, 500, SWP_NOZORDER);
    XMoveWindow(xDisplay(real), xWindow(real), 308, 281);
    XFlush(xDisplay(real));
    EXPECT_TRUE(Win32::GtkSession::iterateUntil([&] { return xGeometry(real) == std::vector<int>{308, 281, 584, 461}; },
                                                kWaitMs));
    EXPECT_EQ(rectOf(window), (std::vector<LONG>{300, 250, 900, 750}));
    // An exact list: a step between taken for the user's would add a further SIZE line with the
    // old size.
    EXPECT_EQ(placingSeen(), (std::vector<std::string>{"MOVE 308,281", "SIZE 0 584x461"})) << "SetWindowPos's own, once";

    // Hiding unmaps the real window but must leave the model's rectangle as it is, for the next
    // showing.
    ShowWindow(window, SW_HIDE);
    EXPECT_TRUE(Win32::GtkSession::iterateUntil([&] { return !gtk_widget_get_mapped(real); }, kWaitMs));
    EXPECT_EQ(rectOf(window), (std::vector<LONG>{300, 250, 900, 750}));
    DestroyWindow(window);
}

TEST_F(WindowViewTest, TheWindowManagersCloseRequestReachesTheProcedureAsClose) {
    HWND window = make(L"Close me", 0, 0, 400, 300);
    GtkWidget* real = showAndMap(window);
    ASSERT_NE(real, nullptr);
    // WM_DELETE_WINDOW, as a window manager's close button sends it.
    Display* display = xDisplay(real);
    // Zeroed first, so that the fields not set below hold no chance values.
    XEvent close = {};
    close.xclient.type = ClientMessage;
    close.xclient.window = xWindow(real);
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window, here this process itself.
    XSendEvent(display, xWindow(real), False, NoEventMask, &close);
    XFlush(display);
    MSG message;
    // PM_NOREMOVE lets the condition be asked again and again and leaves the message for the drain
    // below.
    ASSERT_TRUE(Win32::GtkSession::iterateUntil([&] { return PeekMessageW(&message, window, WM_CLOSE, WM_CLOSE, PM_NOREMOVE) != FALSE; },
                                                kWaitMs))
        << "WM_CLOSE is posted to the window";
    EXPECT_TRUE(IsWindow(window)) << "the procedure decides";
    EXPECT_TRUE(gtk_widget_get_mapped(real)) << "the real window stays until then";
    drain();
    EXPECT_TRUE(saw("CLOSE"));
    EXPECT_FALSE(IsWindow(window)) << "the default handling destroyed it";
    // The widget may already be freed at this point, so its pointer is only compared with the
    // list's entries and not followed.
    EXPECT_TRUE(Win32::GtkSession::iterateUntil(
        [&] {
            GList* all = gtk_window_list_toplevels();
            const bool gone = !g_list_find(all, real);
            // Frees the list alone; the windows in it belong to GTK.
            g_list_free(all);
            return gone;
        },
        kWaitMs))
        << "and its real window with it";
}

TEST_F(WindowViewTest, TheScriptedUsersCloseGoesThroughTheRealWindow) {
    HWND window = make(L"Close me too", 0, 0, 400, 300);
    GtkWidget* real = showAndMap(window);
    ASSERT_NE(real, nullptr);
    int deletes = 0;
    // GTK emits the general "event" signal before the specific one, so this handler counts the
    // delete request and returns FALSE to let the normal handling go on. The plus sign turns the
    // lambda into the plain function pointer that the C interface takes.
    g_signal_connect(real, "event", G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer count) -> gboolean {
                         if (event->type == GDK_DELETE)
                             ++*static_cast<int*>(count);
                         return FALSE;
                     }),
                     &deletes);
    g_seen.clear();
    // The count is checked without a wait, so the real window's event must have been delivered by
    // the time this returns.
    ASSERT_TRUE(Win32::ScriptedUser::closeWindow(window));
    EXPECT_EQ(deletes, 1) << "the real window's delete event";
    drain();
    EXPECT_EQ(g_seen, std::vector<std::string>{"CLOSE"});
    g_signal_handlers_disconnect_by_data(real, &deletes);
}

TEST_F(WindowViewTest, AMoveAndSizeByTheWindowSystemChangeTheModelAndTellTheProcedure) {
    HWND window = make(L"Moved", 100, 100, 640, 480);
    GtkWidget* real = showAndMap(window);
    ASSERT_NE(real, nullptr);
    // The rows build on each other, each starting where the last one ended. In the first, client
    // 300,200 gives the frame 300 - 8 = 292 and 200 - 31 = 169, with the size unchanged. In the
    // second, a client width of 724 gives a frame width of 740, so the right edge is 292 + 740 =
    // 1032. In the third, left moves to 242 and bottom to 169 + 539 = 708; the right edge would
    // stay at 1032, but the procedure's 500 brings it to 742.
    const struct {
        const char* name;
        int x, y, width, height;    // where the window system puts the client area
        LONG sizingWidth;           // what the procedure's WM_SIZING keeps the frame's width at
        std::vector<LONG> rect;     // the model's window rectangle afterwards
        std::vector<std::string> seen;
    } cases[] = {
        {"moved", 300, 200, 624, 441, 0, {292, 169, 932, 649}, {"MOVE 300,200"}},
        {"the right edge dragged", 300, 200, 724, 441, 0, {292, 169, 1032, 649}, {"SIZING 2", "SIZE 0 724x441"}},
        {"the bottom-left corner dragged, the procedure corrects the width", 250, 200, 774, 500, 500,
         {242, 169, 742, 708}, {"SIZING 7", "MOVE 250,200", "SIZE 0 484x500"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_seen.clear();
        g_sizingWidth = c.sizingWidth;
        // What a window manager does: the X window is configured under the toolkit's feet.
        XMoveResizeWindow(xDisplay(real), xWindow(real), c.x, c.y, unsigned(c.width), unsigned(c.height));
        XFlush(xDisplay(real));
        EXPECT_TRUE(Win32::GtkSession::iterateUntil([&] { return rectOf(window) == c.rect; }, kWaitMs))
            << "the model follows the real window";
        // The procedure is asked with SIZING before anything is settled, so the SIZE line already
        // holds the corrected width, 500 - 16 = 484. A pure move asks nothing.
        EXPECT_EQ(placingSeen(), c.seen);
        // The way back from frame to client area: 8 and 31 for the corner, 16 and 39 off the size.
        const std::vector<int> client = {c.rect[0] + 8, c.rect[1] + 31, int(c.rect[2] - c.rect[0] - 16),
                                         int(c.rect[3] - c.rect[1] - 39)};
        // A second wait is needed, because a correction has to travel back to the X server after
        // the model has settled.
        EXPECT_TRUE(Win32::GtkSession::iterateUntil([&] { return xGeometry(real) == client; }, kWaitMs))
            << "the real window takes the procedure's correction";
    }
    DestroyWindow(window);
}

TEST_F(WindowViewTest, TheScriptedUsersDragIsTheWindowSystemsResize) {
    HWND window = make(L"Dragged", 100, 100, 640, 480);
    GtkWidget* real = showAndMap(window);
    ASSERT_NE(real, nullptr);
    // Keeps each geometry the real window reports, since the dragged size is soon replaced by the
    // corrected one and could not be read afterwards.
    std::vector<std::vector<int>> configured;
    g_signal_connect(real, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* event, gpointer all) -> gboolean {
                         static_cast<std::vector<std::vector<int>>*>(all)->push_back(
                             {event->x, event->y, event->width, event->height});
                         // FALSE lets GTK's own handling of the event go on.
                         return FALSE;
                     }),
                     &configured);
    g_seen.clear();
    g_sizingWidth = 500;
    // Only the dragged right edge goes where the rectangle says.
    ASSERT_TRUE(Win32::ScriptedUser::dragWindowFrame(window, WMSZ_RIGHT, RECT{0, 0, 900, 0}));
    // The frame's right edge goes to 900, so it is 800 wide and the client area 784. Height and
    // position stay, although the rectangle passed in has zeros there.
    EXPECT_NE(std::find(configured.begin(), configured.end(), std::vector<int>{108, 131, 784, 441}), configured.end())
        << "the window system resized the real window as the user dragged it";
    // The journal holds the corrected width alone: the procedure's 500 less the frame's 16.
    EXPECT_EQ(placingSeen(), (std::vector<std::string>{"SIZING 2", "SIZE 0 484x441"})) << "the procedure corrected the width";
    EXPECT_EQ(rectOf(window), (std::vector<LONG>{100, 100, 600, 580}));
    EXPECT_TRUE(Win32::GtkSession::iterateUntil([&] { return xGeometry(real) == std::vector<int>{108, 131, 484, 441}; },
                                                kWaitMs))
        << "the real window takes the correction";
    // Disconnected before the window is destroyed, so that a late event cannot write into the
    // vector once it is out of scope.
    g_signal_handlers_disconnect_by_data(real, &configured);
    DestroyWindow(window);
}

TEST_F(WindowViewTest, TheModelTakesTheRealScreensMonitor) {
    // Replaces the model's monitor by the real one. The model is shared by all tests, which is why
    // the end of this one sets the usual monitor again.
    Win32::WindowView::adoptRealMonitor();
    // A single pixel at the origin. Asking for the nearest monitor gives an answer even when the
    // monitors leave that corner uncovered.
    const RECT corner{0, 0, 1, 1};
    MONITORINFO info;
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromRect(&corner, MONITOR_DEFAULTTONEAREST), &info));
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    // The X screen spans all monitors together, so its size equals the monitor's only when there
    // is just one. With more, the checks below ask merely that the monitor lies inside it.
    const LONG width = DisplayWidth(display, DefaultScreen(display));
    const LONG height = DisplayHeight(display, DefaultScreen(display));
    const RECT monitor = info.rcMonitor;
    const RECT work = info.rcWork;
    // The model's own monitor, still there, would be 1920 x 1080 on any screen.
    if (gdk_display_get_n_monitors(gdk_display_get_default()) == 1) {
        EXPECT_EQ((std::vector<LONG>{monitor.left, monitor.top, monitor.right, monitor.bottom}),
                  (std::vector<LONG>{0, 0, width, height}));
    }
    EXPECT_TRUE(monitor.left >= 0 && monitor.top >= 0 && monitor.right <= width && monitor.bottom <= height);
    // How much panels take away depends on the desktop, so the work area need only lie within the
    // monitor and not be empty.
    EXPECT_TRUE(work.left >= monitor.left && work.top >= monitor.top && work.right <= monitor.right &&
                work.bottom <= monitor.bottom && work.right > work.left && work.bottom > work.top);
    // The system metrics have to come from the adopted monitor too, not from the model's former
    // one.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), monitor.right - monitor.left);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), monitor.bottom - monitor.top);
    // The other tests keep the model's own.
    Win32::WindowModel::instance().setMonitor(RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040});
}

TEST_F(WindowViewTest, KeepAboveAndMinimisedReachTheXServer) {
    HWND window = make(L"Above", 0, 0, 400, 300);
    // Made topmost while still hidden, so the state has to be kept and passed on when the real
    // window appears.
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    GtkWidget* real = showAndMap(window);
    ASSERT_NE(real, nullptr);
    const std::vector<std::string> states = netWmState(real);
    EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE"), states.end())
        << "a topmost window is mapped kept above";

    HWND minimized = make(L"Minimised", 0, 0, 400, 300);
    // This window is minimised from its very first showing. showAndMap would show it normally and
    // wait for its geometry, so it is not used here.
    ShowWindow(minimized, SW_SHOWMINIMIZED);
    GtkWidget* iconic = Win32::WindowView::gtkWindowOf(minimized);
    ASSERT_NE(iconic, nullptr);
    XWMHints* hints = nullptr;
    ASSERT_TRUE(Win32::GtkSession::iterateUntil(
        [&] {
            // Without a realized widget there is no X window to ask, so the wait just goes on.
            if (!gtk_widget_get_realized(iconic))
                return false;
            // Each round gets a newly allocated structure, so the one from the round before is
            // freed first. The last is kept for the check below and freed after it.
            if (hints)
                XFree(hints);
            hints = XGetWMHints(xDisplay(iconic), xWindow(iconic));
            // The hints may exist before the state is set in them. initial_state means something
            // only with the StateHint flag.
            return hints && (hints->flags & StateHint);
        },
        kWaitMs));
    EXPECT_EQ(hints->initial_state, IconicState) << "a minimised window asks to start iconic";
    XFree(hints);
    DestroyWindow(window);
    DestroyWindow(minimized);
}

TEST_F(WindowViewTest, TheWindowManagersMaximiseAndMinimiseReachTheModel) {
    HWND window = make(L"States", 0, 0, 400, 300);
    GtkWidget* real = showAndMap(window);
    ASSERT_NE(real, nullptr);
    // Played in this order on one window. Maximised fills the 1920 x 1040 work area, which leaves
    // a client area of 1904 x 1001; minimising keeps that size; the empty list brings back 400 x
    // 300, with a client area of 384 x 261.
    const struct {
        const char* name;
        std::vector<const char*> states;
        UINT showCmd;
        std::string seen;
    } cases[] = {
        {"maximised", {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}, SW_SHOWMAXIMIZED, "SIZE 2 1904x1001"},
        {"minimised", {"_NET_WM_STATE_HIDDEN"}, SW_SHOWMINIMIZED, "SIZE 1 1904x1001"},
        {"restored", {}, SW_SHOWNORMAL, "SIZE 0 384x261"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_seen.clear();
        setNetWmState(real, c.states);
        WINDOWPLACEMENT placement;
        placement.length = sizeof(placement);
        // The placement is read anew in each round, and its state is looked at only if the call
        // succeeded.
        EXPECT_TRUE(Win32::GtkSession::iterateUntil(
            [&] { return GetWindowPlacement(window, &placement) && placement.showCmd == c.showCmd; }, kWaitMs));
        // Looks for one entry among others, as a change of state can bring a MOVE along.
        EXPECT_TRUE(saw(c.seen)) << testing::PrintToString(g_seen);
    }
    DestroyWindow(window);
}

TEST_F(WindowViewTest, TheRealFocusMakesTheForegroundWindow) {
    HWND window = make(L"Focus", 0, 0, 400, 300);
    GtkWidget* real = showAndMap(window);
    ASSERT_NE(real, nullptr);
    Display* display = xDisplay(real);
    // X refuses the focus to a window that is not viewable, so the window has to be mapped first.
    XSetInputFocus(display, xWindow(real), RevertToParent, CurrentTime);
    XFlush(display);
    EXPECT_TRUE(Win32::GtkSession::iterateUntil([&] { return GetForegroundWindow() == window; }, kWaitMs));
    EXPECT_TRUE(saw("ACTIVATE 1"));
    // Another program takes the focus.
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XFlush(display);
    // No window of this program has the focus now, and the model shows that as a null foreground
    // window.
    EXPECT_TRUE(Win32::GtkSession::iterateUntil([&] { return GetForegroundWindow() == nullptr; }, kWaitMs));
    EXPECT_TRUE(saw("ACTIVATE 0"));
    // The entry from the first activation would otherwise end the wait below at once.
    g_seen.clear();
    SetForegroundWindow(window);
    EXPECT_TRUE(Win32::GtkSession::iterateUntil([&] { return saw("ACTIVATE 1"); }, kWaitMs))
        << "bringing the window to the front focuses the real window";
    DestroyWindow(window);
}

TEST_F(WindowViewTest, DroppedFilesReachTheWidgetFillingTheWindowAsAUriList) {
    HWND window = make(L"Drop here", 0, 0, 400, 300);
    GtkWidget* real = showAndMap(window);
    ASSERT_NE(real, nullptr);
    // A GTK window holds a single child, so this widget fills the real window and is the one a
    // drop lands on.
    GtkWidget* content = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(real), content);
    gtk_widget_show(content);
    std::vector<std::string> received;
    g_signal_connect(content, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                                    gpointer list) {
                         // Null when the data is no list of URIs, which the loop's first test
                         // covers.
                         gchar** uris = gtk_selection_data_get_uris(data);
                         for (gchar** u = uris; u && *u; ++u) {
                             // Undoes the escapes of a URI. The space, the # and the accented
                             // letter have to be escaped on the way; a bare # would cut the name
                             // off as the start of a fragment.
                             gchar* name = g_filename_from_uri(*u, nullptr, nullptr);
                             static_cast<std::vector<std::string>*>(list)->push_back(name ? name : "(not a file)");
                             g_free(name);
                         }
                         g_strfreev(uris);
                     }),
                     &received);
    ASSERT_TRUE(Win32::ScriptedUser::dropFiles(window, {L"/music/Sigur R\u00f3s/01 Intro #1.flac", L"/music/b.mp3"}));
    // Order and names must both survive. The paths go in as wide strings and come out as UTF-8.
    EXPECT_EQ(received, (std::vector<std::string>{"/music/Sigur R\u00f3s/01 Intro #1.flac", "/music/b.mp3"}));
    EXPECT_FALSE(Win32::ScriptedUser::dropFiles(window, {})) << "nothing to drop";
    DestroyWindow(window);
}

// What the procedure of a painted window draws: its client area in dark red, and a word in white,
// 30 pixels high, bold, in its middle.
constexpr COLORREF kPainted = RGB(120, 0, 0);
// Counts the WM_PAINT messages. The test sets it to zero before each drawing it wants to see.
int g_paints = 0;

// Paints as an ordinary program would, between BeginPaint and EndPaint, and leaves the other
// messages to the default handling.
LRESULT paintingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT)
        return DefWindowProcW(window, message, wParam, lParam);
    ++g_paints;
    PAINTSTRUCT paint;
    HDC context = BeginPaint(window, &paint);
    HBRUSH brush = CreateSolidBrush(kPainted);
    // Fills the part that needs painting, which can be less than the client area.
    FillRect(context, &paint.rcPaint, brush);
    LOGFONTW description;
    // A negative height asks for characters of that size, while a positive one would include the
    // space above them.
    description.lfHeight = -30;
    description.lfWeight = FW_BOLD;
    HFONT font = CreateFontIndirectW(&description);
    // The former font is kept so that it can go back in before the new one is deleted; a font must
    // not be deleted while a context still uses it.
    const HGDIOBJ before = SelectObject(context, font);
    SetTextColor(context, RGB(255, 255, 255));
    RECT client;
    GetClientRect(window, &client);
    // The -1 has the length taken from the terminating null, and DT_VCENTER works only together
    // with DT_SINGLELINE. The result is the height of the drawn text, at least the 30 pixels asked
    // for.
    EXPECT_GE(DrawTextW(context, L"Loading\u2026", -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE), 30);
    SelectObject(context, before);
    EndPaint(window, &paint);
    DeleteObject(font);
    DeleteObject(brush);
    return 0;
}

// The share of the picture's pixels, within `area`, whose red, green and blue are each within 8 of
// `colour`'s.
double shareOf(cairo_surface_t* picture, const RECT& area, COLORREF colour) {
    // Pending drawing has to reach the memory before the pixels are read directly.
    cairo_surface_flush(picture);
    const unsigned char* data = cairo_image_surface_get_data(picture);
    // A row can be longer than width times 4 bytes, so rows are found by the stride.
    const int stride = cairo_image_surface_get_stride(picture);
    const auto near = [](int a, int b) { return std::abs(a - b) <= 8; };
    long matching = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            // The pixel has red in bits 16 to 23, while a COLORREF has it in the lowest byte, so
            // the shifts cross over: RGB(120, 0, 0) is 0x000078 as a COLORREF and 0x780000 in the
            // picture.
            const uint32_t pixel = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
            matching += near(int((pixel >> 16) & 0xFF), int(colour & 0xFF)) &&
                        near(int((pixel >> 8) & 0xFF), int((colour >> 8) & 0xFF)) &&
                        near(int(pixel & 0xFF), int((colour >> 16) & 0xFF));
        }
    // The area must not be empty, as its size is the divisor, and it must lie inside the picture,
    // since the loop does not clip it.
    return double(matching) / double((area.right - area.left) * (area.bottom - area.top));
}

// What the real window shows now, as GTK draws it.
cairo_surface_t* pictureOf(GtkWidget* real) {
    // The allocated size is the one GTK has laid out, so the layout must be done before this is
    // called.
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, gtk_widget_get_allocated_width(real),
                                                          gtk_widget_get_allocated_height(real));
    cairo_t* cairo = cairo_create(picture);
    // Runs the draw handlers before it returns, so the WM_PAINT it causes is already counted when
    // the picture is handed back.
    gtk_widget_draw(real, cairo);
    cairo_destroy(cairo);
    // The caller owns the picture and destroys it.
    return picture;
}

// The procedure paints the client area, under the widget that fills the real window; that widget
// stands for the window's child windows and shows only while one of them is visible (or there is
// none), so what the procedure paints shows while they are hidden.
TEST_F(WindowViewTest, TheProcedurePaintsWhereNoVisibleChildWindowsWidgetCoversIt) {
    WNDCLASSEXW painted;
    painted.cbSize = sizeof(painted);
    painted.lpfnWndProc = paintingProcedure;
    painted.lpszClassName = L"Painted Window Test";
    ASSERT_NE(RegisterClassExW(&painted), 0);
    WNDCLASSEXW child;
    child.cbSize = sizeof(child);
    child.lpfnWndProc = DefWindowProcW;
    child.lpszClassName = L"Painted Window Child";
    ASSERT_NE(RegisterClassExW(&child), 0);
    // 416 x 339 leaves a client area of 400 x 300, the size of the child window and of the areas
    // measured below.
    HWND window = CreateWindowExW(0, L"Painted Window Test", L"Painted", WS_OVERLAPPEDWINDOW, 0, 0, 416, 339, nullptr,
                                  nullptr, nullptr, nullptr);
    GtkWidget* real = showAndMap(window);
    ASSERT_NE(real, nullptr);
    // What a browser's view would be: a widget filling the window, all blue.
    GtkWidget* content = gtk_drawing_area_new();
    g_signal_connect(content, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cairo, gpointer) -> gboolean {
                         cairo_set_source_rgb(cairo, 0, 0, 1);
                         cairo_paint(cairo);
                         // TRUE ends the handling of the draw signal, so nothing else is drawn
                         // over the blue.
                         return TRUE;
                     }),
                     nullptr);
    gtk_container_add(GTK_CONTAINER(real), content);
    gtk_widget_show(content);
    HWND browser = CreateWindowExW(0, L"Painted Window Child", L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, window,
                                   nullptr, nullptr, nullptr);
    ASSERT_NE(browser, nullptr);
    const RECT whole{0, 0, 400, 300};
    // A band 200 wide and 40 high around the centre at 200,150, where the text of 30 pixels has to
    // be.
    const RECT middle{100, 130, 300, 170};

    // The steps build on each other. Hiding and showing the child are each done more than once or
    // undone, and the last step leaves no child at all, which brings the widget back.
    const struct {
        const char* name;
        std::function<void()> act;
        bool painted;  // the procedure's painting shows, else the widget
    } steps[] = {
        {"a visible child window", [] {}, false},
        {"the child hidden", [browser] { ShowWindow(browser, SW_HIDE); }, true},
        {"the child shown again", [browser] { ShowWindow(browser, SW_SHOW); }, false},
        {"the child hidden again", [browser] { ShowWindow(browser, SW_HIDE); }, true},
        {"the child gone", [browser] { DestroyWindow(browser); }, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // The widget's visibility is checked right after this without a wait, so the change has to
        // have reached the real window when it returns.
        Win32::WindowView::catchUp();
        EXPECT_EQ(gtk_widget_get_visible(content) != FALSE, !step.painted);
        // The window system draws it again, its layout done first.
        g_paints = 0;
        // A widget that has just come back needs a layout before it can be drawn. Letting the loop
        // draw once first does that, and the counter is then set to zero for the drawing that is
        // measured.
        gtk_widget_queue_draw(real);
        EXPECT_TRUE(Win32::GtkSession::iterateUntil([] { return g_paints > 0; }, kWaitMs)) << "drawn again";
        g_paints = 0;
        cairo_surface_t* picture = pictureOf(real);
        // The procedure paints even in the steps where the widget covers it; what differs is only
        // what can be seen.
        EXPECT_EQ(g_paints, 1) << "WM_PAINT once a drawing";
        if (step.painted) {
            // The text and its blurred edges take up the rest, so less than the full area is asked
            // for. In the middle band 0.05 means 400 of its 8000 pixels.
            EXPECT_GE(shareOf(picture, whole, kPainted), 0.9) << "the procedure's colour";
            EXPECT_GE(shareOf(picture, middle, RGB(255, 255, 255)), 0.05) << "its text in the middle";
            // Not one blue pixel may remain, which shows that the widget is hidden and not merely
            // painted over in part.
            EXPECT_EQ(shareOf(picture, whole, RGB(0, 0, 255)), 0.0);
        } else {
            EXPECT_EQ(shareOf(picture, whole, RGB(0, 0, 255)), 1.0) << "the widget over all of it";
        }
        cairo_surface_destroy(picture);
    }

    // Outside WM_PAINT a device context draws nothing, and asks for a drawing of the real window.
    PAINTSTRUCT paint;
    HDC context = BeginPaint(window, &paint);
    RECT client = whole;
    // A result of 0 is the height of text that was not drawn.
    EXPECT_EQ(DrawTextW(context, L"nowhere", -1, &client, 0), 0);
    EndPaint(window, &paint);
    EXPECT_TRUE(InvalidateRect(window, nullptr, TRUE));
    // Set to zero after the request and before the loop runs again, so the count can come only
    // from the drawing that was asked for.
    g_paints = 0;
    EXPECT_TRUE(Win32::GtkSession::iterateUntil([] { return g_paints > 0; }, kWaitMs)) << "drawn again";
    DestroyWindow(window);
    EXPECT_FALSE(InvalidateRect(window, nullptr, TRUE)) << "no window";
}

}  // namespace
