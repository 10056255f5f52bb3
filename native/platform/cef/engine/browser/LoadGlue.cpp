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
    const gchar* uri = webkit_web_view_get_uri(glue->view_);
    const std::string url = uri ? uri : "";
    // Told first, so that the client hears of the failure before the load stops; a handler that
    // starts another load at once keeps it.
    const uint64_t load = glue->loads_;
    glue->onFailed(ERR_TIMED_OUT, "no answer in time", url);
    if (glue->loads_ == load) {
        glue->timedOutUrl_ = url;
        webkit_web_view_stop_loading(glue->view_);
    }
    return G_SOURCE_REMOVE;
}

void LoadGlue::onLoadChanged(int loadEvent) {
    switch (static_cast<WebKitLoadEvent>(loadEvent)) {
    case WEBKIT_LOAD_STARTED:
        ++loads_;
        failed_ = false;
        armDeadline();
        events_.started();
        break;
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
        events_.stopped();
        break;
    }
    }
}

void LoadGlue::onFailed(cef_errorcode_t error, const std::string& text, const std::string& url) {
    disarmDeadline();
    if (error == ERR_ABORTED && !timedOutUrl_.empty() && url == timedOutUrl_) {
        timedOutUrl_.clear();
        return;
    }
    failed_ = true;
    log(LOGSEVERITY_INFO, "load of " + url + " failed: " + std::to_string(error) + " " + text);
    events_.failed(error, text, url);
}

}  // namespace cef_engine
