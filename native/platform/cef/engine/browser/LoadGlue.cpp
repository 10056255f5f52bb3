#include "cef/engine/browser/LoadGlue.h"

#include <webkit2/webkit2.h>

#include <algorithm>

#include "cef/engine/network/NetConfig.h"
#include "cef/engine/network/WebKitErrors.h"
#include "cef/engine/runtime/EngineLog.h"

namespace cef_engine {
namespace {

void onLoadChangedSignal(WebKitWebView*, WebKitLoadEvent event, gpointer glue) {
    static_cast<LoadGlue*>(glue)->onLoadChanged(event);
}

gboolean onLoadFailedSignal(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer glue) {
    static_cast<LoadGlue*>(glue)->onFailed(static_cast<cef_errorcode_t>(engineErrorForGError(error)), error->message,
                                           uri ? uri : "");
    return TRUE;  // no error page of WebKit's
}

void onResourceSignal(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request, gpointer glue) {
    if (resource == webkit_web_view_get_main_resource(view))
        static_cast<LoadGlue*>(glue)->onMainRequest(webkit_uri_request_get_uri(request));
}

gboolean onTlsFailedSignal(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags flags, gpointer glue) {
    static_cast<LoadGlue*>(glue)->onFailed(static_cast<cef_errorcode_t>(engineErrorForCertificate(flags)),
                                           "certificate not trusted", uri ? uri : "");
    return TRUE;
}

}  // namespace

LoadGlue::LoadGlue(WebKitWebView* view, LoadEvents events) : view_(view), events_(std::move(events)) {
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChangedSignal), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailedSignal), this);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(onTlsFailedSignal), this);
    g_signal_connect(view_, "resource-load-started", G_CALLBACK(onResourceSignal), this);
}

LoadGlue::~LoadGlue() {
    disarmDeadline();
    g_signal_handlers_disconnect_by_data(view_, this);
}

void LoadGlue::armDeadline() {
    disarmDeadline();
    const int64_t ms = netConfig().idleTimeoutMs;
    if (ms > 0)
        deadline_ = g_timeout_add(static_cast<guint>(std::min<int64_t>(ms, G_MAXUINT)), &LoadGlue::onDeadline, this);
}

void LoadGlue::disarmDeadline() {
    if (deadline_) g_source_remove(deadline_);
    deadline_ = 0;
}

int LoadGlue::onDeadline(void* self) {
    LoadGlue* glue = static_cast<LoadGlue*>(self);
    glue->deadline_ = 0;
    glue->stop(ERR_TIMED_OUT, "no answer in time");
    return G_SOURCE_REMOVE;
}

void LoadGlue::stop(cef_errorcode_t error, const std::string& text) {
    disarmDeadline();
    // Told first, so that the client hears of the failure before the load stops; a handler that
    // starts another load at once keeps it.
    const uint64_t load = loads_;
    fail(error, text, startUrl_);
    if (loads_ == load) {
        stopped_ = load;
        webkit_web_view_stop_loading(view_);
    }
}

void LoadGlue::onLoadChanged(int loadEvent) {
    switch (static_cast<WebKitLoadEvent>(loadEvent)) {
    case WEBKIT_LOAD_STARTED: {
        ++loads_;
        failed_ = false;
        // The view's address is the load's for a load the program asked for; a page's own
        // navigation is named by its document's request, which comes next.
        const gchar* uri = webkit_web_view_get_uri(view_);
        startUrl_ = uri ? uri : "";
        armDeadline();
        events_.started();
        break;
    }
    case WEBKIT_LOAD_REDIRECTED: armDeadline(); break;
    case WEBKIT_LOAD_COMMITTED: {
        disarmDeadline();
        const gchar* uri = webkit_web_view_get_uri(view_);
        events_.committed(uri ? uri : "");
        break;
    }
    case WEBKIT_LOAD_FINISHED: {
        disarmDeadline();
        if (!failed_) {
            WebKitWebResource* main = webkit_web_view_get_main_resource(view_);
            WebKitURIResponse* response = main ? webkit_web_resource_get_response(main) : nullptr;
            const guint status = response ? webkit_uri_response_get_status_code(response) : 0;
            // Content that came without HTTP (LoadString, data: URLs) loaded as a 200 would.
            events_.finished(status ? static_cast<int>(status) : 200);
        }
        failed_ = false;
        stopped_ = 0;
        events_.stopped();
        break;
    }
    }
}

void LoadGlue::onMainRequest(const char* url) {
    if (url) startUrl_ = url;
}

void LoadGlue::onFailed(cef_errorcode_t error, const std::string& text, const std::string& url) {
    disarmDeadline();
    if (stopped_ && stopped_ == loads_) return;
    fail(error, text, startUrl_.empty() ? url : startUrl_);
}

void LoadGlue::fail(cef_errorcode_t error, const std::string& text, const std::string& url) {
    failed_ = true;
    log(LOGSEVERITY_INFO, "load of " + url + " failed: " + std::to_string(error) + " " + text);
    events_.failed(error, text, url);
}

}  // namespace cef_engine
