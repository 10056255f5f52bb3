// The bare peer of bench/bench_webview.sh: WebKitGTK's own API and nothing of the engine. A window
// of the engine's default size shows the page at the URL given; the web-process extension of
// BareExtension.cpp (in bare-webview.webext beside this program) binds Bare.echo(), which asks this
// process over a unix socket answered on a thread of its own. Prints, one line each:
//   first-paint-ms <ms>  from the process's start to the first 10 ms snapshot with the page's colour
//   loaded               when the main document has loaded
// and the page's own reports (the extension prints those). Runs until it is ended by a signal.
#include <gtk/gtk.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../WebViewProbe.h"
#include "Frames.h"

namespace {

WebKitWebView* g_view = nullptr;
bool g_painted = false;
bool g_snapshotPending = false;

// One web process's questions: each frame (4-byte length, then its bytes) goes back as it came.
void answer(int connection) {
    std::vector<char> frame;
    for (uint32_t size = 0; transfer(connection, reinterpret_cast<char*>(&size), sizeof size, false);) {
        frame.resize(size);
        if (!transfer(connection, frame.data(), size, false) ||
            !transfer(connection, reinterpret_cast<char*>(&size), sizeof size, true) ||
            !transfer(connection, frame.data(), size, true))
            break;
    }
    close(connection);
}

void serve(int listener) {
    for (int connection; (connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
        std::thread(answer, connection).detach();
}

void onSnapshot(GObject* view, GAsyncResult* result, gpointer) {
    g_snapshotPending = false;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (!surface) return;
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int y = 0; data && y < height; ++y)
        std::memcpy(&pixels[size_t(y) * size_t(width)], data + size_t(y) * size_t(stride), size_t(width) * 4);
    cairo_surface_destroy(surface);
    if (!g_painted && data && showsPageColour(width, height, pixels.data())) {
        g_painted = true;
        std::printf("first-paint-ms %.1f\n", processAgeMs());
        std::fflush(stdout);
    }
}

gboolean probe(gpointer) {
    if (g_painted) return G_SOURCE_REMOVE;
    if (!g_snapshotPending) {
        g_snapshotPending = true;
        webkit_web_view_get_snapshot(g_view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                     onSnapshot, nullptr);
    }
    return G_SOURCE_CONTINUE;
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::printf("loaded\n");
    std::fflush(stdout);
}

std::string executablePath() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare-webview <url>\n");
        return 2;
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "bare-webview: no display\n");
        return 1;
    }
    char folder[] = "/tmp/bare-webview.XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string socketPath = std::string(folder) + "/echo";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0) {
        std::perror("bare-webview: socket");
        return 1;
    }
    std::thread(serve, listener).detach();

    // As the engine makes its context: pages keep nothing on disk, and a finished page's process
    // is not kept.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_set_web_extensions_directory(context, (executablePath() + ".webext").c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_string(socketPath.c_str()));

    g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    g_signal_connect(g_view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);  // the engine's default window
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(g_view, argv[1]);
    g_timeout_add(10, probe, nullptr);
    gtk_main();
    unlink(socketPath.c_str());
    rmdir(folder);
    return 0;
}
