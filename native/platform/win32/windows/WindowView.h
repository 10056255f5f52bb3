#pragma once
// The real window of a top-level window of the model: a GtkWindow that shows what the model holds
// (title, geometry, visibility, minimised and maximised states, keep-above, bringing to the
// front) and turns the window system's events into the model's changes and the procedure's
// messages: the close button into a posted WM_CLOSE (the procedure decides, the window stays
// until it is destroyed), moves and sizes into WM_SIZING / WM_MOVE / WM_SIZE, minimise and
// maximise into WM_SIZE, focus into WM_ACTIVATE and the foreground.
//
// Geometry: GTK's geometry is the client area. The model's rectangle includes the frame (on each
// side) and the caption (above), so the GtkWindow's client area lies at the rectangle less those,
// at the same screen position whatever decorations the window manager draws (static gravity).
// The minimum size is the procedure's WM_GETMINMAXINFO answer, asked while the window shows and
// never above the size the model gives it (the model may size a window below its tracking
// minimum, as SetWindowPos may).
//
// A change we asked for comes back from the window system as events: the echo of the newest
// request changes nothing, and the steps on the way to it (GTK moves and sizes a window in separate
// requests) and the echoes of older requests are not reported, so the model never steps back to a
// geometry it left. Any other geometry is the window system's own decision and is reported.
//
// The real window is painted as the window is (Paint.h): the theme's background, then what its
// procedure paints in WM_PAINT, then the widget that fills it, which stands for the window's child
// windows (the browser's view fills the program's window, whose child the browser's window is): it
// shows while one of them is visible, or while the window has none.
//
// Each GtkWindow carries its handle as the object data "win32-window", so other parts of the layer
// find a window's GtkWindow among gtk_window_list_toplevels().
// Thread: the model tells of changes from any thread; the real windows live on the GTK thread
// (GtkSession.h), where they catch up with the model from GLib's default context.

#include <deque>
#include <string>
#include <vector>

#include "win32/windows/Window.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo cairo_t;

namespace Win32 {

class WindowView {
public:
    // The model changed `window` (or it went): its real window catches up soon. Thread: any.
    static void changed(HWND window);
    // The real window of `window`, if it has one, is drawn again soon. Thread: any.
    static void redraw(HWND window);
    // Every real window whose model changed catches up now rather than from the loop. GTK thread.
    static void catchUp();
    // The GtkWindow of the top-level window `window`, made now when it has none yet; null for a
    // child or no window, off the GTK thread and without a display. GTK thread.
    static GtkWidget* gtkWindowOf(HWND window);
    // What the window manager does for the close button: a delete event to the real window. False
    // when `window` has no real window (no display, a child, no window). Thread: any; from another
    // thread the event is delivered from the GTK thread's loop.
    static bool requestClose(HWND window);
    // What a drop of files from a file manager does: the files, as the "text/uri-list" the drop
    // carries, reach the handlers of the drag-data-received signal of the widget filling the real
    // window (or of the window itself). There is no drag under way between programs (no XDND
    // exchange), so the widget's own class handler, which would look one up, is not run. False when
    // `window` has no real window or no file was named. GTK thread.
    static bool dropFiles(HWND window, const std::vector<std::wstring>& files);
    // What a window manager does when the user drags the real window's frame: the window system
    // configures it with its client area at `client` (screen coordinates) under the toolkit's
    // feet, and the real window's configure event reaches the model (WindowModel::realConfigured)
    // and the procedure. Returns once that event was handled (Configured), or when it did not come
    // in time (Unanswered); NoRealWindow when `window` has no mapped real window. GTK thread.
    enum class Configure { Configured, Unanswered, NoRealWindow };
    static Configure configureByWindowSystem(HWND window, const RECT& client);
    // The model takes the real screen's monitor (the primary one, else the first) and its work
    // area, now and whenever the screen's monitors or size change. Nothing without a display.
    // GTK thread.
    static void adoptRealMonitor();

    ~WindowView();
    WindowView(const WindowView&) = delete;
    WindowView& operator=(const WindowView&) = delete;

    // What GTK's signals call.
    void onDelete();
    void onConfigure(const RECT& client);
    void onWindowState(bool minimized, bool maximized);
    void onFocus(bool focused);
    void onDraw(cairo_t* cairo);

private:
    explicit WindowView(HWND window);
    // The idle callback that brings every changed window's real window up to date.
    static int syncChanged(void*);
    static void sync(HWND window);
    static WindowView* find(HWND window);
    void apply();
    void applyMinimumSize(const RECT& client, INT frame, INT caption);

    const HWND m_handle;
    GtkWidget* m_window = nullptr;
    // What we last asked GTK for; unset fields until the first apply.
    bool m_first = true;
    std::wstring m_title;
    RECT m_client;
    int m_minWidth = 0;
    int m_minHeight = 0;
    bool m_visible = false;
    bool m_minimized = false;
    bool m_maximized = false;
    bool m_topmost = false;
    unsigned m_presents = 0;
    // Geometries asked for, oldest first, whose echo has not come yet.
    std::deque<RECT> m_requests;
    // The geometry of the window system's last event, once there was one.
    RECT m_seen;
    bool m_seenAny = false;
};

}  // namespace Win32
