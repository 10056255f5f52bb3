// The browser half of the extension test: a WebKit view whose web process loads this program's
// module (ExtensionTestModule.cpp), and the engine's listener that the module connects to. Prints
// "B:" lines: the web process that connected, the page it attached, and its end once the browser
// closed the connection. Exit status 0 when all of that happened within the deadline.
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "cef/engine/browser/RendererListener.h"
#include "cef/engine/runtime/Channel.h"
#include "cef/engine/wire/Messages.h"
#include "cef/engine/wire/ValueCodec.h"

namespace {

using namespace cef_engine;

GMainLoop* g_loop;
int g_status = 1;
std::unique_ptr<Channel> g_channel;

void onMain(std::function<void()> f) {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(f)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string exeOf(int pid) {
    char path[PATH_MAX];
    ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), path, sizeof path - 1);
    return n > 0 ? std::string(path, n) : std::string();
}

// Waits for the web process to end (told by its pidfd), then ends the run.
void watchEnd(int pid) {
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        printf("B: cannot watch pid %d\n", pid);
        g_main_loop_quit(g_loop);
        return;
    }
    g_unix_fd_add(pidfd, G_IO_IN, [](int fd, GIOCondition, gpointer) -> gboolean {
        printf("B: web process ended\n");
        close(fd);
        g_status = 0;
        g_main_loop_quit(g_loop);
        return G_SOURCE_REMOVE;
    }, nullptr);
}

void connected(int fd, int pid) {
    std::string exe = exeOf(pid);
    printf("B: connected pid=%d exe=%s\n", pid, exe.substr(exe.rfind('/') + 1).c_str());
    fflush(stdout);
    g_channel.reset(new Channel(fd, "web process"));
    g_channel->start(
        [pid](wire::Frame& frame) {
            wire::PageAttach attach;
            if (!wire::decodeMessage(frame, attach)) {
                printf("B: unexpected %s\n", wire::kindName(frame.kind));
                return;
            }
            printf("B: page attached\n");
            fflush(stdout);
            // The browser goes away: the web process ends its role and exits.
            onMain([pid] {
                watchEnd(pid);
                g_channel->close();
            });
        },
        [] {});
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        printf("B: no display\n");
        return 2;
    }
    g_loop = g_main_loop_new(nullptr, FALSE);
    std::string error;
    std::unique_ptr<RendererListener> listener = RendererListener::open(connected, &error);
    if (!listener) {
        printf("B: %s\n", error.c_str());
        return 1;
    }
    const std::string exe = exeOf(getpid());
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_set_web_extensions_directory(context, (exe + ".webext").c_str());
    CefRefPtr<CefListValue> extra = CefListValue::Create();
    extra->SetString(0, "from the browser");
    std::string extraBytes;
    encodeList(extra.get(), extraBytes);
    listener->serve(context, [exe, extraBytes] {
        return RendererListener::Launch{{exe, "--type=renderer", "--test-switch=kept"}, extraBytes};
    });
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<p>extension test</p>", nullptr);
    g_timeout_add_seconds(40, [](gpointer) -> gboolean {
        printf("B: deadline passed\n");
        g_main_loop_quit(g_loop);
        return G_SOURCE_REMOVE;
    }, nullptr);
    g_main_loop_run(g_loop);
    fflush(stdout);
    g_channel.reset();
    listener.reset();
    return g_status;
}
