#include "cef/engine/browser/WebContext.h"

#include <arpa/inet.h>
#include <limits.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "cef/engine/browser/BrowserContext.h"
#include "cef/engine/browser/RenderNode.h"
#include "cef/engine/network/NetConfig.h"
#include "cef/engine/runtime/EngineLog.h"

namespace cef_engine {
namespace {

// Without a cache path the pages' data goes to `runFolder`, a folder of the run's own. WebKit's
// ephemeral session would keep it in memory, but it also keeps the pages' console to itself.
WebKitWebsiteDataManager* makeDataManager(const std::string& cachePath, std::string* runFolder) {
    std::string base = cachePath;
    if (base.empty()) {
        GError* error = nullptr;
        gchar* folder = g_dir_make_tmp("tarsek-pages-XXXXXX", &error);
        if (!folder) {
            log(LOGSEVERITY_ERROR, std::string("pages' data kept in memory, their console lines lost: ") +
                                       (error ? error->message : "no folder"));
            g_clear_error(&error);
            return webkit_website_data_manager_new_ephemeral();
        }
        base = *runFolder = folder;
        g_free(folder);
    }
    const std::string root = base + "/WebKit";
    const std::string data = root + "/data";
    const std::string cache = root + "/cache";
    return webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
}

std::string executablePath() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, n) : std::string("/proc/self/exe");
}

// WebKit's features that send what the web process is never shown, so that no question could be
// put before it leaves: a WebSocket's handshake, the loads of shared and service workers (a
// service worker also answers the page's own loads), a preconnect's connection, a prefetch, the
// name lookup of a dns-prefetch hint, and the connection WebKit's network process opens by itself
// for a preconnect a server names in an early hint (103) of a document's answer.
// Off in the settings, they are off in every frame and worker, where no script turns them on.
constexpr const char* kUnseenSends[] = {"WebSocket",    "SharedWorker",    "ServiceWorkers",          "LinkPreconnect",
                                        "LinkPrefetch", "LinkDNSPrefetch", "LinkPreconnectEarlyHints"};

void refuseUnseenSends(WebKitSettings* settings) {
    std::set<std::string> missing(std::begin(kUnseenSends), std::end(kUnseenSends));
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (missing.erase(webkit_feature_get_identifier(feature)))
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
    for (const std::string& name : missing)
        log(LOGSEVERITY_ERROR, "WebKit has no feature \"" + name + "\" to turn off: pages may send what no one judges");
}

gboolean refuseDestination(WebKitDownload* download, gchar*, gpointer) {
    webkit_download_cancel(download);
    return TRUE;  // WebKit's own choice would be a file in the user's folders
}

// WebKit's own destination is a file of the server's chosen name in the user's home or download
// folder (where one of that name was, it deleted the user's file and wrote none in its place): the
// download is cancelled before WebKit chooses one.
void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    log(LOGSEVERITY_WARNING, std::string("download of ") + (uri ? uri : "") + " refused: the engine saves no file");
    g_signal_connect(download, "decide-destination", G_CALLBACK(refuseDestination), nullptr);
    webkit_download_cancel(download);
}

// WebKit takes language tags: the engine's "en_US" is "en-US".
std::string languageTagFor(std::string locale) {
    for (char& c : locale)
        if (c == '_') c = '-';
    return locale;
}

// Calls `applied` once WebKit's network process has taken the allowances asked for before: an
// allowance is a message to that process without an answer, while the page's request reaches it
// from the web process on another connection, and so could come first and fail its handshake. A
// fetch of the cookies' hosts goes to the same process on the allowance's connection, is handled
// after it, and is answered.
void confirmAllowance(WebKitWebContext* context, std::function<void()> applied) {
    auto* waiting = new std::function<void()>(std::move(applied));
    webkit_website_data_manager_fetch(
        webkit_web_context_get_website_data_manager(context), WEBKIT_WEBSITE_DATA_COOKIES, nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void()>> applied(static_cast<std::function<void()>*>(data));
            GError* error = nullptr;
            GList* records =
                webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, &error);
            g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
            if (error) {
                // The answers then wait for their deadline.
                log(LOGSEVERITY_WARNING, std::string("no word from WebKit's network process on an allowance: ") +
                                             error->message);
                g_error_free(error);
                return;
            }
            (*applied)();
        },
        waiting);
}

}  // namespace

WebContext::WebContext(const CefSettings& settings, const CrossOriginWhitelist& whitelist, bool disableGpu,
                       RendererListener::Connected connected, std::function<RendererListener::Launch()> launch) {
    // WebKit hands the network process its settings when it starts one, from those given before
    // the first data manager was made; the web processes' go with the context.
    limits_ = memoryLimitsFromCommandLine();
    WebKitMemoryPressureSettings* network = memoryPressureSettings(limits_.networkMiB);
    webkit_website_data_manager_set_memory_pressure_settings(network);
    webkit_memory_pressure_settings_free(network);
    WebKitWebsiteDataManager* data = makeDataManager(settings.cache_path.ToString(), &runFolder_);
    webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
    applyHostRules();
    if (proxy_) pointAtNetwork(data);
    WebKitMemoryPressureSettings* web = memoryPressureSettings(limits_.webMiB);
    context_ = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", web, nullptr));
    webkit_memory_pressure_settings_free(web);
    log(LOGSEVERITY_INFO, "memory limits: web process " + std::to_string(limits_.webMiB) + " MiB, network process " +
                              std::to_string(limits_.networkMiB) + " MiB");
    networkCeiling_.reset(new NetworkCeiling(limits_.networkCeilingBytes()));
    g_signal_connect(context_, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
    // One jar for the pages and the engine's own requests. A network process WebKit starts again
    // knows none of the certificates allowed in the one that ended.
    cookies_.reset(new CookieBridge(data, [this] {
        for (const auto& allowed : allowed_)
            webkit_web_context_allow_tls_certificate_for_host(context_, allowed.second, allowed.first.c_str());
    }));
    g_object_unref(data);
    // A page's scripts come from the memory cache that the parser's preloads filled: without one
    // (the document viewer's model) a script whose preload ended before the parser reached it was
    // fetched a second time. The back-forward cache stays off (in the settings below), so a web
    // process that finished its page is not kept for the next one.
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);

    // The renderer role: every module of the program's own folder, connected back to the listener.
    std::string error;
    listener_ = RendererListener::open(std::move(connected), &error);
    if (listener_) {
        const std::string exe = executablePath();
        webkit_web_context_set_web_extensions_directory(context_, (exe + ".webext").c_str());
        listener_->serve(context_, std::move(launch));
    } else {
        log(LOGSEVERITY_ERROR, "no renderer role in the web processes: " + error);
    }

    // The page's requests: asked about on TID_IO, answered for a browser's page or frame as the
    // browser table has it now; what the engine answers itself is served on this context.
    served_ = std::make_shared<ServedLoads>([](WebKitWebView* view) -> std::optional<PageTarget> {
        std::shared_ptr<BrowserContext> ctx = browserContext();
        if (!ctx) return std::nullopt;
        return ctx->findPageOfView(webkit_web_view_get_page_id(view));
    }, whitelist);
    served_->registerOn(context_);
    std::unique_ptr<ExtraCaTrust> trust;
    const NetConfig& net = netConfig();
    if (!net.extraCaFile.empty()) trust = ExtraCaTrust::create(net.extraCaFile, net.rules, net.connectTimeoutMs);
    asks_.reset(new ResourceAsks(
        [](int browserId, int64 frameId) -> std::optional<PageTarget> {
            std::shared_ptr<BrowserContext> ctx = browserContext();
            if (!ctx) return std::nullopt;
            return ctx->findPage(browserId, frameId);
        },
        served_, std::move(trust),
        // Runs on the main loop's thread, and never once the asks (which go first) are gone.
        [this](const std::string& host, GTlsCertificate* certificate, std::function<void()> applied) {
            webkit_web_context_allow_tls_certificate_for_host(context_, certificate, host.c_str());
            GTlsCertificate*& kept = allowed_[host];
            if (kept) g_object_unref(kept);
            kept = G_TLS_CERTIFICATE(g_object_ref(certificate));
            confirmAllowance(context_, std::move(applied));
        }));

    if (!settings.locale.empty()) {
        const std::string language = languageTagFor(settings.locale.ToString());
        const gchar* languages[] = {language.c_str(), nullptr};
        webkit_web_context_set_preferred_languages(context_, languages);
    }

    settings_ = webkit_settings_new();
    const std::string userAgent = settings.user_agent.ToString();
    if (!userAgent.empty()) webkit_settings_set_user_agent(settings_, userAgent.c_str());
    webkit_settings_set_enable_page_cache(settings_, FALSE);
    refuseUnseenSends(settings_);
    // Without a GPU, Mesa runs OpenGL on the processor (llvmpipe): while a page changed, most of the
    // web process's time went to Mesa's threads compositing it. Painting the page straight needs no
    // OpenGL, as an engine without a GPU falls back to its software compositor.
    const bool noGpu = !hasRenderNode();
    if (disableGpu || noGpu)
        webkit_settings_set_hardware_acceleration_policy(settings_, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    log(LOGSEVERITY_INFO, std::string("web context made: data ") +
                              (settings.cache_path.empty() ? "for the run under " + runFolder_
                                                           : "under " + settings.cache_path.ToString()) +
                              (disableGpu ? ", hardware acceleration off"
                               : noGpu    ? ", hardware acceleration off (no GPU)"
                                          : ""));
}

WebContext::~WebContext() {
    networkCeiling_.reset();
    cookies_.reset();
    asks_.reset();
    for (const auto& allowed : allowed_) g_object_unref(allowed.second);
    g_object_unref(settings_);
    g_object_unref(context_);
    // After the context: no web process asks for its start-up data or its served loads any more,
    // and none connects through the proxy.
    served_.reset();
    proxy_.reset();
    if (closedNetwork_ >= 0) ::close(closedNetwork_);
    listener_.reset();
    if (!runFolder_.empty()) {
        std::error_code error;
        std::filesystem::remove_all(runFolder_, error);
        if (error) log(LOGSEVERITY_WARNING, "pages' data of the run left in " + runFolder_ + ": " + error.message());
    }
}

void WebContext::applyHostRules() {
    const NetConfig& net = netConfig();
    if (net.rules.empty()) return;
    proxy_ = ConnectProxy::start(net.rules);
    if (!proxy_) {
        log(LOGSEVERITY_ERROR, "host resolver rules not applied to pages: no loopback proxy");
        return;
    }
    log(LOGSEVERITY_INFO, "pages reach the hosts of the resolver rules through the proxy at 127.0.0.1:" +
                              std::to_string(proxy_->port()));
}

void WebContext::pointAtNetwork(WebKitWebsiteDataManager* data) {
    if (!proxy_) {
        webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_DEFAULT, nullptr);
        return;
    }
    const std::string uri = "http://127.0.0.1:" + std::to_string(proxy_->port());
    // Loopback addresses are reached directly, as they would be without rules.
    const gchar* direct[] = {"localhost", "127.0.0.1", "::1", nullptr};
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(uri.c_str(), direct);
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
}

void WebContext::closeNetwork() {
    if (closedNetwork_ >= 0) return;
    // Bound, the port is the engine's and stays closed; never listening, it refuses every connection.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        log(LOGSEVERITY_ERROR, std::string("pages' network left open as their last view goes: ") + std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return;
    }
    closedNetwork_ = fd;
    const std::string uri = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // No host is reached directly, loopback included. WebKit drops the connections it holds when
    // its proxy setting changes.
    WebKitNetworkProxySettings* nowhere = webkit_network_proxy_settings_new(uri.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context_),
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, nowhere);
    webkit_network_proxy_settings_free(nowhere);
    log(LOGSEVERITY_INFO, "pages' network closed: no view is left to ask about what they send");
}

void WebContext::openNetwork() {
    if (closedNetwork_ < 0) return;
    pointAtNetwork(webkit_web_context_get_website_data_manager(context_));
    ::close(closedNetwork_);
    closedNetwork_ = -1;
    log(LOGSEVERITY_INFO, "pages' network open again for a new view");
}

}  // namespace cef_engine
