// The browser half of the extension test: a WebKit view whose web process loads this program's
// module (ExtensionTestModule.cpp), and the engine's listener that the module connects to. Prints
// "B:" lines: the web process that connected, the page it attached, and its end once the browser
// closed the connection. Exit status 0 when all of that happened within the deadline.
#include <unistd.h>

#include <webkit2/webkit2.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "cef/engine/browser/RendererListener.h"
#include "cef/engine/wire/Channel.h"
#include "cef/engine/wire/Messages.h"
#include "WebKitTestHalf.h"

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

// Ends the run once the web process has ended.
void watchEnd(int pid) {
    bool watched = WebKitTestHalf::watchEnd(pid, [] {
        printf("B: web process ended\n");
        g_status = 0;
        g_main_loop_quit(g_loop);
    });
    if (watched) return;
    printf("B: cannot watch pid %d\n", pid);
    g_main_loop_quit(g_loop);
}

void connected(int fd, int pid) {
    std::string exe = WebKitTestHalf::exeOf(pid);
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
    WebKitWebView* view = WebKitTestHalf::openView(*listener, {"--type=renderer", "--test-switch=kept"});
    webkit_web_view_load_html(view, "<p>extension test</p>", nullptr);
    WebKitTestHalf::runWithDeadline(g_loop, 40, [] { printf("B: deadline passed\n"); });
    fflush(stdout);
    g_channel.reset();
    listener.reset();
    return g_status;
}
