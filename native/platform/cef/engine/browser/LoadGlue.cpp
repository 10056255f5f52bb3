#include "cef/engine/browser/LoadGlue.h"

#include <webkit2/webkit2.h>

#include "cef/engine/runtime/EngineLog.h"

namespace cef_engine {
namespace {

// The GError of a failed page load to the engine's code. Only the errors a page load meets; the
// network's table of WebKit errors is to take its place.
cef_errorcode_t loadErrorFor(const GError* error) {
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        switch (error->code) {
        case WEBKIT_NETWORK_ERROR_CANCELLED: return ERR_ABORTED;
        case WEBKIT_NETWORK_ERROR_TRANSPORT: return ERR_CONNECTION_FAILED;
        case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL: return ERR_UNKNOWN_URL_SCHEME;
        case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST: return ERR_FILE_NOT_FOUND;
        default: return ERR_FAILED;
        }
    }
    if (error->domain == WEBKIT_POLICY_ERROR) {
        switch (error->code) {
        case WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI: return ERR_UNKNOWN_URL_SCHEME;
        case WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT: return ERR_UNSAFE_PORT;
        default: return ERR_ABORTED;
        }
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_CANCELLED: return ERR_ABORTED;
        case G_IO_ERROR_CONNECTION_REFUSED: return ERR_CONNECTION_REFUSED;
        case G_IO_ERROR_TIMED_OUT: return ERR_TIMED_OUT;
        case G_IO_ERROR_HOST_UNREACHABLE: return ERR_ADDRESS_UNREACHABLE;
        case G_IO_ERROR_NETWORK_UNREACHABLE: return ERR_INTERNET_DISCONNECTED;
        case G_IO_ERROR_CONNECTION_CLOSED: return ERR_CONNECTION_CLOSED;
        default: return ERR_FAILED;
        }
    }
    if (error->domain == G_RESOLVER_ERROR) return ERR_NAME_NOT_RESOLVED;
    if (error->domain == G_TLS_ERROR) return ERR_SSL_PROTOCOL_ERROR;
    return ERR_FAILED;
}

// The certificate problem of a TLS failure, the worst first.
cef_errorcode_t tlsErrorFor(GTlsCertificateFlags flags) {
    if (flags & G_TLS_CERTIFICATE_REVOKED) return ERR_CERT_REVOKED;
    if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA) return ERR_CERT_AUTHORITY_INVALID;
    if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return ERR_CERT_COMMON_NAME_INVALID;
    if (flags & (G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_NOT_ACTIVATED)) return ERR_CERT_DATE_INVALID;
    return ERR_CERT_INVALID;
}

void onLoadChangedSignal(WebKitWebView*, WebKitLoadEvent event, gpointer glue) {
    static_cast<LoadGlue*>(glue)->onLoadChanged(event);
}

gboolean onLoadFailedSignal(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer glue) {
    static_cast<LoadGlue*>(glue)->onFailed(loadErrorFor(error), error->message, uri ? uri : "");
    return TRUE;  // no error page of WebKit's
}

gboolean onTlsFailedSignal(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags flags, gpointer glue) {
    static_cast<LoadGlue*>(glue)->onFailed(tlsErrorFor(flags), "certificate not trusted", uri ? uri : "");
    return TRUE;
}

}  // namespace

LoadGlue::LoadGlue(WebKitWebView* view, LoadEvents events) : view_(view), events_(std::move(events)) {
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChangedSignal), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailedSignal), this);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(onTlsFailedSignal), this);
}

LoadGlue::~LoadGlue() { g_signal_handlers_disconnect_by_data(view_, this); }

void LoadGlue::onLoadChanged(int loadEvent) {
    switch (static_cast<WebKitLoadEvent>(loadEvent)) {
    case WEBKIT_LOAD_STARTED:
        failed_ = false;
        events_.started();
        break;
    case WEBKIT_LOAD_REDIRECTED: break;
    case WEBKIT_LOAD_COMMITTED: {
        const gchar* uri = webkit_web_view_get_uri(view_);
        events_.committed(uri ? uri : "");
        break;
    }
    case WEBKIT_LOAD_FINISHED: {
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
    failed_ = true;
    log(LOGSEVERITY_INFO, "load of " + url + " failed: " + std::to_string(error) + " " + text);
    events_.failed(error, text, url);
}

}  // namespace cef_engine
