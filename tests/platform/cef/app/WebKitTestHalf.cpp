/*
 * Ties the browser side of the tests to GLib's main loop. UiQueue feeds tasks into the loop,
 * openView hooks the listener into a new web context, and a process's end and the deadline arrive
 * as loop callbacks, so nothing is reported unless the loop runs.
 */
#include "WebKitTestHalf.h"

#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include "cef/cef_values.h"
#include <thread>

#include "cef/engine/browser/RendererListener.h"
#include "cef/engine/runtime/GLibQueueSource.h"
#include "cef/engine/runtime/TaskQueue.h"
#include "cef/engine/runtime/ThreadRegistry.h"
#include "cef/engine/wire/ValueCodec.h"

namespace WebKitTestHalf {

UiQueue::UiQueue() : queue_(std::make_shared<cef_engine::TaskQueue>(TID_UI)) {
    queue_->setOwner(std::this_thread::get_id());
    cef_engine::registerQueue(TID_UI, queue_);
    source_ = std::make_unique<cef_engine::GLibQueueSource>(queue_);
}

// Unregisters first so that later lookups no longer find the queue, then closes it and drops what
// is pending; the source built on it goes last.
UiQueue::~UiQueue() {
    cef_engine::registerQueue(TID_UI, nullptr);
    queue_->close();
    queue_->releasePending();
    source_.reset();
}

std::string exeOf(int pid) {
    char path[PATH_MAX];
    // readlink adds no terminator, so the length comes from n; a failure gives -1 and thus an
    // empty string.
    ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), path, sizeof path - 1);
    return n > 0 ? std::string(path, n) : std::string();
}

bool watchEnd(int pid, std::function<void()> ended) {
    // A pidfd becomes readable when its process ends, and keeps meaning that process even if the
    // number is reused.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return false;
    // Fires once. The callback closes the descriptor itself, while the heap copy of the function
    // is freed by the destroy notify when the source goes.
    g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, pidfd, G_IO_IN,
        [](int fd, GIOCondition, gpointer data) -> gboolean {
            close(fd);
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(ended)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return true;
}

WebKitWebView* openView(cef_engine::RendererListener& listener, const std::vector<std::string>& argv) {
    const std::string exe = exeOf(getpid());
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_set_web_extensions_directory(context, (exe + ".webext").c_str());
    CefRefPtr<CefListValue> extra = CefListValue::Create();
    extra->SetString(0, "from the browser");
    std::string extraBytes;
    cef_engine::encodeList(extra.get(), extraBytes);
    std::vector<std::string> args = argv;
    args.insert(args.begin(), exe);
    // The lambda holds copies because it can be called after this function has returned.
    listener.serve(context, [args, extraBytes] { return cef_engine::RendererListener::Launch{args, extraBytes}; });
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    return WEBKIT_WEB_VIEW(view);
}

void runWithDeadline(GMainLoop* loop, int seconds, std::function<void()> late) {
    // Lives on this stack frame, so the timeout must not outlast the call.
    struct Deadline {
        GMainLoop* loop;
        std::function<void()> late;
        bool passed = false;
    } deadline{loop, std::move(late)};
    const guint id = g_timeout_add_seconds(
        seconds,
        [](gpointer data) -> gboolean {
            auto* d = static_cast<Deadline*>(data);
            d->passed = true;
            if (d->late) d->late();
            g_main_loop_quit(d->loop);
            return G_SOURCE_REMOVE;
        },
        &deadline);
    g_main_loop_run(loop);
    // A timeout that fired has already removed itself; removing its id again would make GLib
    // complain.
    if (!deadline.passed) g_source_remove(id);
}

}  // namespace WebKitTestHalf
