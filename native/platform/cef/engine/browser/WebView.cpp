#include "cef/engine/browser/WebView.h"

#include <webkit2/webkit2.h>

#include "cef/engine/browser/BrowserContext.h"
#include "cef/engine/browser/DesktopGlue.h"
#include "cef/engine/browser/DialogGlue.h"
#include "cef/engine/browser/MenuGlue.h"
#include "cef/engine/browser/PolicyGlue.h"
#include "cef/engine/browser/TopWindow.h"
#include "cef/engine/browser/WebContext.h"
#include "cef/engine/network/OriginPolicy.h"
#include "cef/engine/network/UrlUtil.h"
#include "cef/engine/runtime/EngineLog.h"

namespace cef_engine {
namespace {

void onCloseSignal(WebKitWebView*, gpointer view) { static_cast<WebView*>(view)->onClose(); }

void onTerminatedSignal(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer view) {
    static_cast<WebView*>(view)->onTerminated(reason);
}

void onMapSignal(GtkWidget*, gpointer view) { static_cast<WebView*>(view)->onMapped(); }

void onTitleSignal(WebKitWebView* view, GParamSpec*, gpointer self) {
    const gchar* title = webkit_web_view_get_title(view);
    static_cast<WebView*>(self)->onTitle(title ? title : "");
}

// The view's page may read what the cross-origin whitelist lets the origin of its address reach;
// WebKit checks the page's loads itself, so it gets the whitelist's targets for that origin.
void onUriSignal(WebKitWebView* view, GParamSpec*, gpointer) {
    std::shared_ptr<BrowserContext> ctx = browserContext();
    const gchar* uri = webkit_web_view_get_uri(view);
    const std::string origin = uri ? originOf(uri) : std::string();
    std::vector<std::string> patterns;
    if (ctx && !origin.empty()) patterns = corsAllowlist(ctx->whitelist.entries(), origin);
    std::vector<const gchar*> list;
    for (const std::string& p : patterns) list.push_back(p.c_str());
    list.push_back(nullptr);
    webkit_web_view_set_cors_allowlist(view, list.size() > 1 ? list.data() : nullptr);
}

// The picture of a cairo image surface, row by row without the stride's padding.
std::vector<uint32_t> pixelsOf(cairo_surface_t* surface, int width, int height) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<uint32_t> pixels;
    pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        pixels.insert(pixels.end(), row, row + width);
    }
    return pixels;
}

void onSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<WebView::SnapshotDone> done(static_cast<WebView::SnapshotDone*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
        log(LOGSEVERITY_WARNING, std::string("snapshot failed: ") + (error ? error->message : "not an ARGB picture"));
        if (error) g_error_free(error);
        if (surface) cairo_surface_destroy(surface);
        (*done)(0, 0, {});
        return;
    }
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    std::vector<uint32_t> pixels = pixelsOf(surface, width, height);
    cairo_surface_destroy(surface);
    (*done)(width, height, std::move(pixels));
}

}  // namespace

WebView::WebView(const WebContext& context, const CefWindowInfo& info, GtkWidget* host, Events events,
                 BrowserImpl* browser)
    : events_(std::move(events)) {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.context(), "settings",
                                         context.viewSettings(), nullptr));
    g_object_ref_sink(view_);
    // Before every other handler of the view's answers, which it only watches.
    documents_.reset(new DocumentBound(view_, [&context] { return context.networkProcess(); },
                                       [this](const std::string& url, bool mainFrame, int64_t ahead) {
                                           onDocumentPastBound(url, mainFrame, ahead);
                                       }));
    LoadEvents load = events_.load;
    load.unreached = context.connectFailures();
    // A main load's start leaves the old page, and the frames whose documents were on their way.
    load.started = [this] {
        documents_->forget();
        events_.load.started();
    };
    load_.reset(new LoadGlue(view_, std::move(load), [this](bool forLoad) { endWebProcess(forLoad); }));
    ceiling_.reset(new MemoryCeiling(events_.load.webProcess, context.memoryLimits().webCeilingBytes(),
                                     [this] { onPastBound("its web process held more than its memory limit"); }));
    dialogs_.reset(new DialogGlue(view_, browser, events_.later));
    HangWatch::Hooks hang;
    hang.ask = events_.askLiveness;
    hang.holding = [this] { return dialogs_->holdsThePage(); };
    // A main load under way is ended with the process, as one past its bound: the document it
    // brings (or what it runs) holds the thread, and its failure tells the client, whose load then
    // moves on. After the load, or before its commit, the page is ended as a hang.
    hang.hung = [this] {
        if (!load_->onPastMemoryLimit("its web process stopped answering")) endWebProcess(false);
    };
    hangs_.reset(new HangWatch(view_, std::move(hang)));
    menus_.reset(new MenuGlue(view_, browser));
    // After LoadGlue, which refuses a main document for its size before PolicyGlue decides about
    // every answer: the first handler that decides ends the signal.
    policy_.reset(new PolicyGlue(view_, browser, *load_, events_.later, [this](const std::string& url) {
        events_.load.failed(ERR_ABORTED, "the navigation was refused", url);
    }));
    desktop_.reset(new DesktopGlue(view_));
    g_signal_connect(view_, "close", G_CALLBACK(onCloseSignal), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onTerminatedSignal), this);
    g_signal_connect(view_, "notify::title", G_CALLBACK(onTitleSignal), this);
    g_signal_connect(view_, "notify::uri", G_CALLBACK(onUriSignal), this);
    g_signal_connect(view_, "map", G_CALLBACK(onMapSignal), this);
    cancellable_ = g_cancellable_new();
    if (host) {
        // The host's window is the program's: its close button is the program's to handle.
        gtk_container_add(GTK_CONTAINER(host), GTK_WIDGET(view_));
        gtk_widget_show(GTK_WIDGET(view_));
    } else {
        window_.reset(new TopWindow(info, GTK_WIDGET(view_), [this] { onWindowClosed(); }));
    }
}

WebView::~WebView() {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    for (SnapshotDone& done : waitingSnapshots_) done(0, 0, {});
    g_signal_handlers_disconnect_by_data(view_, this);
    ceiling_.reset();
    hangs_.reset();
    documents_.reset();
    // The policy glue asks the load glue about the program's loads.
    policy_.reset();
    load_.reset();
    dialogs_.reset();
    menus_.reset();
    desktop_.reset();
    window_.reset();
    if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view_)))
        gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(view_));
    g_object_unref(view_);
}

void WebView::loadUrl(const std::string& url) {
    WebKitWebView* view = view_;
    load_->startLoad(url, true, [view, url] { webkit_web_view_load_uri(view, url.c_str()); });
}

void WebView::loadHtml(const std::string& html, const std::string& url) {
    WebKitWebView* view = view_;
    load_->startLoad(url, false, [view, html, url] {
        // The URL is the base as well: without one the document's own location is about:blank.
        const char* uri = url.empty() ? "about:blank" : url.c_str();
        webkit_web_view_load_alternate_html(view, html.c_str(), uri, uri);
    });
}

void WebView::executeScript(const std::string& code, const std::string& url) {
    webkit_web_view_evaluate_javascript(view_, code.c_str(), static_cast<gssize>(code.size()), nullptr,
                                        url.empty() ? nullptr : url.c_str(), nullptr, nullptr, nullptr);
}

void WebView::tryClose() { webkit_web_view_try_close(view_); }

void WebView::snapshot(SnapshotDone done) {
    // A view that is not on screen has no picture yet: the program's window shows it later.
    if (!gtk_widget_get_mapped(GTK_WIDGET(view_))) {
        waitingSnapshots_.push_back(std::move(done));
        return;
    }
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, cancellable_,
                                 onSnapshot, new SnapshotDone(std::move(done)));
}

void WebView::closeWindow() {
    if (window_) {
        window_->close();
        return;
    }
    // What the window manager's close button does to the host's window: a delete event.
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view_));
    if (!GTK_IS_WINDOW(top)) return;
    gtk_widget_realize(top);
    gtk_window_close(GTK_WINDOW(top));
}

GtkWidget* WebView::widget() const { return GTK_WIDGET(view_); }

uint64_t WebView::pageId() const { return webkit_web_view_get_page_id(view_); }

void WebView::navigationDecided(int navId, bool cancel) { policy_->decided(navId, cancel); }

void WebView::rendererGone() { policy_->rendererGone(); }

void WebView::unloadAsked() { load_->unloadAsked(); }

void WebView::unloadAnswered(bool stays) { load_->unloadAnswered(stays); }

void WebView::answered(int round) { hangs_->answered(round); }

void WebView::testContextMenu(int commandId) { menus_->testMenu(commandId); }

bool WebView::testDragFiles(const std::vector<CefString>& names) {
    std::vector<std::string> uris;
    for (const CefString& name : names) {
        gchar* uri = g_filename_to_uri(name.ToString().c_str(), nullptr, nullptr);
        if (uri) uris.push_back(uri);
        g_free(uri);
    }
    return menus_->onDragUris(uris);
}

void WebView::testActivateLink(const CefString& url, const CefString& target) {
    // A click on a link of the page, as the user's would be; the values go in as arguments, never
    // as script text.
    static const char kClick[] =
        "const a = document.createElement('a'); a.href = url; a.target = target; "
        "document.body.appendChild(a); a.click(); a.remove();";
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "url", g_variant_new_string(url.ToString().c_str()));
    g_variant_builder_add(&args, "{sv}", "target", g_variant_new_string(target.ToString().c_str()));
    webkit_web_view_call_async_javascript_function(view_, kClick, -1, g_variant_builder_end(&args), nullptr, nullptr,
                                                  nullptr, nullptr, nullptr);
}

void WebView::onTitle(const std::string& title) {
    // WebKit clears the title when a new document starts: only a document's own title is told.
    if (!title.empty() && events_.titleChanged) events_.titleChanged(title);
}

void WebView::onMapped() {
    std::vector<SnapshotDone> waiting;
    waiting.swap(waitingSnapshots_);
    for (SnapshotDone& done : waiting) snapshot(std::move(done));
}

void WebView::onClose() { events_.closeRequested(); }

void WebView::onWindowClosed() { events_.windowClosed(); }

void WebView::endWebProcess(bool forLoad) {
    if (processGone_) {
        load_->webProcessEnded(false);
        events_.terminated(TS_PROCESS_OOM, forLoad);
        return;
    }
    // WebKit kills the process and tells its end within the call; it does nothing for a view whose
    // process has gone already, whose end was told.
    const unsigned ends = ends_;
    endingForLoad_ = forLoad;
    webkit_web_view_terminate_web_process(view_);
    endingForLoad_ = false;
    if (ends_ != ends) return;
    log(LOGSEVERITY_WARNING, "the page's web process had ended already; what waited for its end goes on");
    load_->webProcessEnded(false);
}

void WebView::onTerminated(int reason) {
    cef_termination_status_t status = TS_PROCESS_CRASHED;
    switch (static_cast<WebKitWebProcessTerminationReason>(reason)) {
    case WEBKIT_WEB_PROCESS_CRASHED: status = TS_PROCESS_CRASHED; break;
    // WebKit ended it: no fault of the page's code.
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: status = TS_PROCESS_OOM; break;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        status = endingPastCeiling_ ? TS_PROCESS_OOM : TS_PROCESS_WAS_KILLED;
        break;
    }
    ++ends_;
    log(LOGSEVERITY_WARNING, "web process ended, reason " + std::to_string(reason));
    // Its end cancels its loads: no document arrives for it any more, and nothing is asked of it.
    documents_->forget();
    hangs_->processEnded();
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) {
        // A main load under way goes with the process, told by its failure: LoadGlue asks for the
        // end it already had (endWebProcess), which is told there.
        processGone_ = true;
        const bool forLoad = load_->onPastMemoryLimit();
        processGone_ = false;
        if (forLoad) return;
    }
    // What the process took with it is told, or handed to a new one, before its end is told.
    load_->webProcessEnded(reason == WEBKIT_WEB_PROCESS_CRASHED);
    events_.terminated(status, endingForLoad_);
}

void WebView::onPastBound(const std::string& why) {
    if (load_->onPastMemoryLimit(why)) return;
    endingPastCeiling_ = true;
    endWebProcess(false);
    endingPastCeiling_ = false;
}

void WebView::onDocumentPastBound(const std::string& url, bool mainFrame, int64_t ahead) {
    const std::string why = (mainFrame ? std::string("its document") : "the document of a frame, " + url + ",") +
                            " decoded " + std::to_string(ahead) + " bytes more than its web process took, past " +
                            std::to_string(kMaxDocumentBytes) + " bytes";
    if (mainFrame && load_->onDocumentPastBound(why)) return;
    // A frame's document holds the page's world, which ends as past its memory (a main load's own
    // failure under a committed one).
    onPastBound(why);
}

}  // namespace cef_engine
