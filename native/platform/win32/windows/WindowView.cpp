#include "win32/windows/WindowView.h"

#include <gtk/gtk.h>

#include <QFile>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "text/Utf.h"
#include "win32/windows/GtkSession.h"
#include "win32/windows/Paint.h"
#include "win32/windows/WindowModel.h"

namespace Win32 {
namespace {

// Geometries asked for whose echo may still come; a window manager that placed the window
// elsewhere never echoes them, so only the newest few are kept.
constexpr size_t kRequestsKept = 8;
// The executable's icon resource (the first icon of the program), as the build compiles it in.
const char kIconResource[] = ":/win32/icon/101.png";
// How long the window system may take to tell a real window of its new geometry.
constexpr int kConfigureWaitMs = 5000;
// The private selection a drop's file list travels through.
const char kDropSelection[] = "WIN32_DROPPED_FILES";

std::mutex g_dirtyMutex;
std::set<HWND> g_dirty;  // guarded by g_dirtyMutex
bool g_syncQueued = false;  // guarded by g_dirtyMutex

// GTK thread only.
std::map<HWND, std::unique_ptr<WindowView>>& views() {
    static auto* all = new std::map<HWND, std::unique_ptr<WindowView>>;
    return *all;
}

std::string utf8(const std::wstring& text) { return *Text::utf32ToUtf8(text, Text::IllFormed::Replace); }

bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Every program window shows the executable's icon, as on Windows; a program without the resource
// (the layer's own tests) keeps GTK's.
void setProgramIconOnce() {
    static bool done = false;
    if (done)
        return;
    done = true;
    QFile file(QString::fromLatin1(kIconResource));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray png = file.readAll();
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.constData()), gsize(png.size()), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader))
            gtk_window_set_default_icon(icon);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
        qWarning("win32: the program's icon resource is no picture");
    }
    g_object_unref(loader);
}

gboolean onDeleteSignal(GtkWidget*, GdkEvent*, gpointer view) {
    static_cast<WindowView*>(view)->onDelete();
    return TRUE;  // the procedure decides; the window goes when it is destroyed
}

gboolean onConfigureSignal(GtkWidget*, GdkEventConfigure* event, gpointer view) {
    // GDK gives a top-level window's position in root coordinates.
    static_cast<WindowView*>(view)->onConfigure(
        RECT{event->x, event->y, event->x + event->width, event->y + event->height});
    return FALSE;
}

gboolean onWindowStateSignal(GtkWidget*, GdkEventWindowState* event, gpointer view) {
    if (event->changed_mask & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED))
        static_cast<WindowView*>(view)->onWindowState((event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0,
                                                      (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
    return FALSE;
}

gboolean onFocusInSignal(GtkWidget*, GdkEventFocus*, gpointer view) {
    static_cast<WindowView*>(view)->onFocus(true);
    return FALSE;
}

gboolean onFocusOutSignal(GtkWidget*, GdkEventFocus*, gpointer view) {
    static_cast<WindowView*>(view)->onFocus(false);
    return FALSE;
}

// Before the window's own handler, which then draws the widget that fills it.
gboolean onDrawSignal(GtkWidget*, cairo_t* cairo, gpointer view) {
    static_cast<WindowView*>(view)->onDraw(cairo);
    return FALSE;
}

void deliverDelete(GtkWidget* window) {
    gtk_widget_realize(window);
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

void provideUris(GtkClipboard*, GtkSelectionData* data, guint, gpointer uris) {
    gtk_selection_data_set_uris(data, static_cast<gchar**>(uris));
}

void clearUris(GtkClipboard*, gpointer uris) { g_strfreev(static_cast<gchar**>(uris)); }

// Connected last for one emission: the widget's class handler, which would look up the drag under
// way that a drop from another program has (its XDND exchange) and this one has not, is left out.
void endBeforeClassHandler(GtkWidget* widget, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint, gpointer) {
    g_signal_stop_emission_by_name(widget, "drag-data-received");
}

RECT rectOf(const GdkRectangle& area) { return RECT{area.x, area.y, area.x + area.width, area.y + area.height}; }

void adoptMonitorOf(GdkDisplay* display) {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return;
    GdkRectangle geometry;
    GdkRectangle workArea;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &workArea);
    WindowModel::instance().setMonitor(rectOf(geometry), rectOf(workArea));
}

void onScreenChanged(GdkScreen* screen, gpointer) { adoptMonitorOf(gdk_screen_get_display(screen)); }

}  // namespace

int WindowView::syncChanged(void*) {
    std::set<HWND> dirty;
    {
        std::lock_guard<std::mutex> lock(g_dirtyMutex);
        dirty.swap(g_dirty);
        g_syncQueued = false;
    }
    if (GtkSession::onGtkThread() && GtkSession::available())
        for (HWND window : dirty)
            sync(window);
    return G_SOURCE_REMOVE;
}

void WindowView::changed(HWND window) {
    {
        std::lock_guard<std::mutex> lock(g_dirtyMutex);
        g_dirty.insert(window);
        if (g_syncQueued)
            return;
        g_syncQueued = true;
    }
    // Runs where GLib's default context is iterated: the GTK thread.
    g_idle_add(syncChanged, nullptr);
}

void WindowView::catchUp() { syncChanged(nullptr); }

void WindowView::redraw(HWND window) {
    GtkSession::runOnGtkThread([window] {
        if (WindowView* view = find(window))
            gtk_widget_queue_draw(view->m_window);
    });
}

WindowView* WindowView::find(HWND window) {
    auto it = views().find(window);
    return it == views().end() ? nullptr : it->second.get();
}

void WindowView::sync(HWND window) {
    WindowModel::ViewState state;
    if (!WindowModel::instance().viewState(window, &state)) {
        views().erase(window);
        return;
    }
    WindowView* view = find(window);
    if (!view) {
        setProgramIconOnce();
        view = new WindowView(window);
        views()[window].reset(view);
    }
    view->apply();
}

GtkWidget* WindowView::gtkWindowOf(HWND window) {
    if (!GtkSession::onGtkThread() || !GtkSession::available())
        return nullptr;
    sync(window);
    WindowView* view = find(window);
    return view ? view->m_window : nullptr;
}

bool WindowView::requestClose(HWND window) {
    if (!GtkSession::onGtkThread()) {
        WindowModel::ViewState state;
        if (!WindowModel::instance().viewState(window, &state))
            return false;
        GtkSession::runOnGtkThread([window] {
            if (!requestClose(window))
                PostMessageW(window, WM_CLOSE, 0, 0);
        });
        return true;
    }
    GtkWidget* real = gtkWindowOf(window);
    if (!real)
        return false;
    deliverDelete(real);
    return true;
}

bool WindowView::dropFiles(HWND window, const std::vector<std::wstring>& files) {
    GtkWidget* real = gtkWindowOf(window);
    if (!real)
        return false;
    std::vector<gchar*> uris;
    for (const std::wstring& file : files)
        if (gchar* uri = g_filename_to_uri(utf8(file).c_str(), nullptr, nullptr))
            uris.push_back(uri);
    if (uris.empty())
        return false;
    uris.push_back(nullptr);
    gchar** list = static_cast<gchar**>(g_memdup2(uris.data(), uris.size() * sizeof(gchar*)));
    // The list travels as a drop's does: offered under "text/uri-list" on a selection and
    // converted from it, so the receiver gets the selection data GTK's own drop would give it.
    GtkClipboard* selection =
        gtk_clipboard_get_for_display(gtk_widget_get_display(real), gdk_atom_intern_static_string(kDropSelection));
    static const GtkTargetEntry kUriList = {const_cast<gchar*>("text/uri-list"), 0, 0};
    if (!gtk_clipboard_set_with_data(selection, &kUriList, 1, provideUris, clearUris, list)) {
        g_strfreev(list);
        return false;
    }
    GtkSelectionData* data =
        gtk_clipboard_wait_for_contents(selection, gdk_atom_intern_static_string("text/uri-list"));
    gtk_clipboard_clear(selection);
    if (!data)
        return false;
    GtkWidget* target = gtk_bin_get_child(GTK_BIN(real));
    if (!target)
        target = real;
    GtkAllocation area;
    gtk_widget_get_allocation(target, &area);
    const gulong end = g_signal_connect(target, "drag-data-received", G_CALLBACK(endBeforeClassHandler), nullptr);
    g_signal_emit_by_name(target, "drag-data-received", nullptr, area.width / 2, area.height / 2, data, 0u,
                          guint(GDK_CURRENT_TIME));
    g_signal_handler_disconnect(target, end);
    gtk_selection_data_free(data);
    return true;
}

WindowView::Configure WindowView::configureByWindowSystem(HWND window, const RECT& client) {
    GtkWidget* real = gtkWindowOf(window);
    if (!real || !gtk_widget_get_mapped(real))
        return Configure::NoRealWindow;
    const auto seen = [window, &client] {
        WindowView* view = find(window);
        return view && view->m_seenAny && sameRect(view->m_seen, client);
    };
    // Nothing moves, so no event comes.
    if (seen())
        return Configure::Configured;
    // The request goes to the X server as a window manager's own, not through the toolkit's
    // window, which thus takes the geometry as the window system's decision.
    GdkWindow* gdk = gtk_widget_get_window(real);
    gdk_window_move_resize(gdk, client.left, client.top, std::max<int>(1, client.right - client.left),
                           std::max<int>(1, client.bottom - client.top));
    gdk_display_flush(gdk_window_get_display(gdk));
    if (GtkSession::iterateUntil(seen, kConfigureWaitMs))
        return Configure::Configured;
    qWarning("win32: the window system did not configure the window in time");
    return Configure::Unanswered;
}

void WindowView::adoptRealMonitor() {
    if (!GtkSession::onGtkThread() || !GtkSession::available())
        return;
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen)
        return;
    adoptMonitorOf(gdk_screen_get_display(screen));
    static bool following = false;
    if (following)
        return;
    following = true;
    g_signal_connect(screen, "monitors-changed", G_CALLBACK(onScreenChanged), nullptr);
    g_signal_connect(screen, "size-changed", G_CALLBACK(onScreenChanged), nullptr);
}

WindowView::WindowView(HWND window) : m_handle(window) {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_set_data(G_OBJECT(m_window), "win32-window", window);
    // Positions name the client area's corner, whatever the window manager's frame.
    gtk_window_set_gravity(GTK_WINDOW(m_window), GDK_GRAVITY_STATIC);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(onDeleteSignal), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(onConfigureSignal), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(onWindowStateSignal), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(onFocusInSignal), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(onFocusOutSignal), this);
    // The window's background is drawn here, under what its procedure paints.
    gtk_widget_set_app_paintable(m_window, TRUE);
    g_signal_connect(m_window, "draw", G_CALLBACK(onDrawSignal), this);
}

WindowView::~WindowView() {
    g_signal_handlers_disconnect_by_data(m_window, this);
    // What fills the window belongs to whoever put it there (the engine's view): it outlives the
    // window, unparented.
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(m_window)))
        gtk_container_remove(GTK_CONTAINER(m_window), child);
    gtk_widget_destroy(m_window);
}

void WindowView::applyMinimumSize(const RECT& client, INT frame, INT caption) {
    MINMAXINFO info;
    SendMessageW(m_handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    const int width = std::max(1, std::min<int>(info.ptMinTrackSize.x - 2 * frame, client.right - client.left));
    const int height =
        std::max(1, std::min<int>(info.ptMinTrackSize.y - 2 * frame - caption, client.bottom - client.top));
    if (width == m_minWidth && height == m_minHeight)
        return;
    m_minWidth = width;
    m_minHeight = height;
    GdkGeometry geometry;
    geometry.min_width = width;
    geometry.min_height = height;
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

void WindowView::apply() {
    WindowModel::ViewState state;
    if (!WindowModel::instance().viewState(m_handle, &state))
        return;
    GtkWindow* window = GTK_WINDOW(m_window);
    if (m_first || state.title != m_title)
        gtk_window_set_title(window, utf8(state.title).c_str());
    if (state.visible)
        applyMinimumSize(state.client, state.frame, state.caption);
    if (m_first || !sameRect(state.client, m_client)) {
        const int width = std::max<int>(1, state.client.right - state.client.left);
        const int height = std::max<int>(1, state.client.bottom - state.client.top);
        // GTK keeps what it was asked for, so that nothing it does later sends an older geometry.
        gtk_window_move(window, state.client.left, state.client.top);
        gtk_window_resize(window, width, height);
        // But GTK does not always send it: not a size it last heard the window has, while an
        // earlier request is unanswered (a shape and back within a moment, the mini player and the
        // full one), and a request made while an earlier one is unanswered is dropped at that
        // answer. The window would keep the shape the window manager answered last, so a mapped
        // window is placed here too, its minimum first, so that the manager does not hold the
        // new geometry to the old one's. A window that is or was maximized or minimized is left
        // to GTK, whose request follows the change of state.
        if (!m_first && !state.maximized && !state.minimized && !m_maximized && !m_minimized &&
            gtk_widget_get_mapped(m_window)) {
            GdkWindow* real = gtk_widget_get_window(m_window);
            GdkGeometry hints;
            hints.min_width = m_minWidth;
            hints.min_height = m_minHeight;
            hints.win_gravity = GDK_GRAVITY_STATIC;
            gdk_window_set_geometry_hints(real, &hints, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_WIN_GRAVITY));
            gdk_window_move_resize(real, state.client.left, state.client.top, width, height);
        }
        m_requests.push_back(state.client);
        if (m_requests.size() > kRequestsKept)
            m_requests.pop_front();
    }
    if (m_first || state.topmost != m_topmost)
        gtk_window_set_keep_above(window, state.topmost);
    if (m_first || state.maximized != m_maximized)
        state.maximized ? gtk_window_maximize(window) : gtk_window_unmaximize(window);
    if (m_first || state.minimized != m_minimized)
        state.minimized ? gtk_window_iconify(window) : gtk_window_deiconify(window);
    if (m_first || state.visible != m_visible)
        state.visible ? gtk_widget_show(m_window) : gtk_widget_hide(m_window);
    if (GtkWidget* content = gtk_bin_get_child(GTK_BIN(m_window)); content && gtk_widget_get_visible(content) != state.childrenShown)
        gtk_widget_set_visible(content, state.childrenShown);
    if (state.visible && !state.minimized && state.presents != m_presents)
        gtk_window_present(window);
    m_first = false;
    m_title = state.title;
    m_client = state.client;
    m_visible = state.visible;
    m_minimized = state.minimized;
    m_maximized = state.maximized;
    m_topmost = state.topmost;
    m_presents = state.presents;
}

void WindowView::onDelete() { PostMessageW(m_handle, WM_CLOSE, 0, 0); }

void WindowView::onConfigure(const RECT& client) {
    // A change of the model not yet asked of the window system makes this event out of date too.
    apply();
    const RECT before = m_seen;
    const bool seenBefore = m_seenAny;
    m_seen = client;
    m_seenAny = true;
    if (!m_requests.empty()) {
        if (sameRect(client, m_requests.back())) {
            m_requests.clear();  // all we asked for is done
            return;
        }
        // A step on the way: the toolkit moves and sizes in separate requests, and echoes of
        // requests since overtaken come late. Each of place and size is then one we asked for or
        // one the window had.
        const auto samePlace = [&](const RECT& r) { return r.left == client.left && r.top == client.top; };
        const auto sameSize = [&](const RECT& r) {
            return r.right - r.left == client.right - client.left && r.bottom - r.top == client.bottom - client.top;
        };
        const bool knownPlace = (seenBefore && samePlace(before)) || std::any_of(m_requests.begin(), m_requests.end(), samePlace);
        const bool knownSize = (seenBefore && sameSize(before)) || std::any_of(m_requests.begin(), m_requests.end(), sameSize);
        if (knownPlace && knownSize)
            return;
        // The window system placed the window otherwise (a window manager's rule, a user's drag).
        m_requests.clear();
    }
    m_client = client;
    WindowModel::instance().realConfigured(m_handle, client);
}

void WindowView::onWindowState(bool minimized, bool maximized) {
    m_minimized = minimized;
    m_maximized = maximized;
    WindowModel::instance().realStateChanged(m_handle, minimized, maximized);
}

void WindowView::onFocus(bool focused) { WindowModel::instance().realFocusChanged(m_handle, focused); }

void WindowView::onDraw(cairo_t* cairo) {
    gtk_render_background(gtk_widget_get_style_context(m_window), cairo, 0, 0, gtk_widget_get_allocated_width(m_window),
                          gtk_widget_get_allocated_height(m_window));
    paintWindow(m_handle, cairo);
}

}  // namespace Win32
