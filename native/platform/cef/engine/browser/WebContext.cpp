#include "cef/engine/browser/WebContext.h"

#include <limits.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <string>

#include "cef/engine/runtime/EngineLog.h"

namespace cef_engine {
namespace {

WebKitWebsiteDataManager* makeDataManager(const std::string& cachePath) {
    // Without a cache path nothing of the pages is stored: cookies, caches and storage live in
    // memory for the run.
    if (cachePath.empty()) return webkit_website_data_manager_new_ephemeral();
    const std::string root = cachePath + "/WebKit";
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

// WebKit takes language tags: the engine's "en_US" is "en-US".
std::string languageTagFor(std::string locale) {
    for (char& c : locale)
        if (c == '_') c = '-';
    return locale;
}

}  // namespace

WebContext::WebContext(const CefSettings& settings, bool disableGpu, RendererListener::Connected connected,
                       std::function<RendererListener::Launch()> launch) {
    WebKitWebsiteDataManager* data = makeDataManager(settings.cache_path.ToString());
    webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // A web process that finished its page is not kept for the next one: a page's process ends
    // with its page.
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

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

    if (!settings.locale.empty()) {
        const std::string language = languageTagFor(settings.locale.ToString());
        const gchar* languages[] = {language.c_str(), nullptr};
        webkit_web_context_set_preferred_languages(context_, languages);
    }

    settings_ = webkit_settings_new();
    const std::string userAgent = settings.user_agent.ToString();
    if (!userAgent.empty()) webkit_settings_set_user_agent(settings_, userAgent.c_str());
    if (disableGpu)
        webkit_settings_set_hardware_acceleration_policy(settings_, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    log(LOGSEVERITY_INFO, std::string("web context made: data ") +
                              (settings.cache_path.empty() ? "in memory" : "under " + settings.cache_path.ToString()) +
                              (disableGpu ? ", hardware acceleration off" : ""));
}

WebContext::~WebContext() {
    g_object_unref(settings_);
    g_object_unref(context_);
    // After the context: no web process asks for its start-up data any more.
    listener_.reset();
}

}  // namespace cef_engine
