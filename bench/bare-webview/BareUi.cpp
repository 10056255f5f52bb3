// The bare peer of bench/bench_webview.sh: WebKitGTK's own API and nothing of the engine on the
// page's path. `bare-webview [--window-size=<w>x<h>] [--host-resolver-rules=<rules>
// --extra-ca-file=<file>] <url>`: a window of that size (the engine's default, 1024 x 768, without
// the switch) shows the page at the URL; the web-process extension of
// BareExtension.cpp (in bare-webview.webext beside this program) binds Bare.echo(), which asks this
// process over a unix socket answered on a thread of its own. The two switches reach a stand-in
// service as the client's test configuration does, with the engine's own pieces for it: WebKit's
// proxy set to a loopback ConnectProxy of the rules, and the URL's host certificate checked against
// the file by ExtraCaTrust and allowed before the load. The page's dialogs are answered at once,
// as the client answers them (a confirmation with yes, a prompt with its default). Prints "loaded"
// when the main document has loaded, and the page's own reports (the extension prints those). Runs
// until it is ended by a signal.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Frames.h"
#include "cef/engine/browser/RenderNode.h"
#include "cef/engine/network/ConnectProxy.h"
#include "cef/engine/network/ExtraCaTrust.h"
#include "hostrules/HostResolverRules.h"

namespace {

WebKitWebView* g_view = nullptr;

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

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::printf("loaded\n");
    std::fflush(stdout);
}

gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        webkit_script_dialog_prompt_set_text(dialog, webkit_script_dialog_prompt_get_default_text(dialog));
        break;
    default:
        break;
    }
    return TRUE;
}

// The value of the switch `name` ("--name=") among the arguments, or empty.
std::string switchValue(int argc, char** argv, const std::string& name) {
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
    return std::string();
}

// Points WebKit at a loopback proxy of the host rules (kept in `proxy`), and allows the certificate
// of the URL's host when it verifies against the extra authorities; false when that fails.
bool reachThroughRules(WebKitWebContext* context, WebKitWebsiteDataManager* data, const std::string& rulesText,
                       const std::string& caFile, const char* url,
                       std::unique_ptr<cef_engine::ConnectProxy>& proxy) {
    const HostRules::ParsedRules parsedRules = HostRules::parseResolverRules(rulesText);
    if (!parsedRules.problems.empty()) return false;
    const std::vector<HostRules::ResolverRule>& rules = parsedRules.rules;
    proxy = cef_engine::ConnectProxy::start(rules);
    if (!proxy) return false;
    const std::string uri = "http://127.0.0.1:" + std::to_string(proxy->port());
    const gchar* direct[] = {"localhost", "127.0.0.1", "::1", nullptr};
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(uri.c_str(), direct);
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
    if (caFile.empty()) return true;
    GUri* parsed = g_uri_parse(url, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return false;
    const std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
    const int port = g_uri_get_port(parsed) > 0 ? g_uri_get_port(parsed) : 443;
    g_uri_unref(parsed);
    // The context sends the certificate on at once: the trust that owns it may go afterwards.
    std::unique_ptr<cef_engine::ExtraCaTrust> trust = cef_engine::ExtraCaTrust::create(caFile, rules, 10000);
    const cef_engine::ExtraCaTrust::Verdict verdict =
        trust ? trust->check(host, port) : cef_engine::ExtraCaTrust::Verdict();
    if (!verdict.verified) return false;
    webkit_web_context_allow_tls_certificate_for_host(context, verdict.certificate, host.c_str());
    return true;
}

std::string executablePath() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    const char* url = argc > 1 ? argv[argc - 1] : nullptr;
    if (!url || url[0] == '-') {
        std::fprintf(stderr, "usage: bare-webview [--window-size=<w>x<h>] [--host-resolver-rules=<rules> "
                             "--extra-ca-file=<file>] <url>\n");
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

    // As the engine makes its context: pages keep nothing on disk, a TLS error fails the load, and
    // a page's scripts come from the memory cache its preloads filled.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    std::unique_ptr<cef_engine::ConnectProxy> proxy;
    const std::string rules = switchValue(argc, argv, "host-resolver-rules");
    if (!rules.empty() &&
        !reachThroughRules(context, data, rules, switchValue(argc, argv, "extra-ca-file"), url, proxy)) {
        std::fprintf(stderr, "bare-webview: the host rules or the extra authority could not be applied\n");
        return 1;
    }
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    webkit_web_context_set_web_extensions_directory(context, (executablePath() + ".webext").c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_string(socketPath.c_str()));

    g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    // Painted as the client's engine paints on this machine: without a GPU, straight, as WebKit's
    // default would composite through OpenGL on the processor and time another way of painting.
    if (!cef_engine::hasRenderNode())
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(g_view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(g_view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
    g_signal_connect(g_view, "script-dialog", G_CALLBACK(onScriptDialog), nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    int width = 1024, height = 768;  // the engine's default window
    const std::string size = switchValue(argc, argv, "window-size");
    if (!size.empty() && std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2) {
        std::fprintf(stderr, "bare-webview: --window-size wants <width>x<height>\n");
        return 2;
    }
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // The benchmark ends it with a signal: leave through the main loop, which removes the folder.
    for (int signal : {SIGTERM, SIGINT})
        g_unix_signal_add(signal, [](gpointer) { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(g_view, url);
    gtk_main();
    unlink(socketPath.c_str());
    rmdir(folder);
    return 0;
}
