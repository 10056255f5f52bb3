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
    const int code = engineErrorForFailedLoad(error, uri);
    // WebKit's text of its "blocked" error speaks of a port whatever it refused.
    const bool refusedRedirect = code == ERR_UNSAFE_REDIRECT && error->domain == WEBKIT_POLICY_ERROR;
    static_cast<LoadGlue*>(glue)->onFailed(static_cast<cef_errorcode_t>(code),
                                           refusedRedirect ? "Not allowed to redirect a page there" : error->message,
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

bool hasNoHeader(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    SoupMessageHeadersIter it;
    const char* name = nullptr;
    const char* value = nullptr;
    if (!headers) return true;
    soup_message_headers_iter_init(&it, headers);
    return !soup_message_headers_iter_next(&it, &name, &value);
}

gboolean onDecidePolicySignal(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                              gpointer glue) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitResponsePolicyDecision* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
    const guint64 length = webkit_uri_response_get_content_length(answer);
    const int headerlessStatus = hasNoHeader(answer) ? static_cast<int>(webkit_uri_response_get_status_code(answer)) : 0;
    const char* url = webkit_uri_response_get_uri(answer);
    if (!static_cast<LoadGlue*>(glue)->onMainResponse(static_cast<int64_t>(std::min<guint64>(length, INT64_MAX)),
                                                      url ? url : "", headerlessStatus))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// WebKit refuses a load to a port no web page may use (its list, not told) by committing about:blank
// in its place, with no failure: a web URL with a port of its own that ends so was refused.
bool refusedForItsPort(const std::string& startUrl, const std::string& committed) {
    if (committed != "about:blank") return false;
    GUri* uri = g_uri_parse(startUrl.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    const std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    const bool ported = (scheme == "http" || scheme == "https") && g_uri_get_port(uri) > 0;
    g_uri_unref(uri);
    return ported;
}

}  // namespace

LoadGlue::LoadGlue(WebKitWebView* view, LoadEvents events, std::function<void(bool)> endWebProcess)
    : view_(view),
      events_(std::move(events)),
      endWebProcess_(std::move(endWebProcess)) {
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChangedSignal), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailedSignal), this);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(onTlsFailedSignal), this);
    g_signal_connect(view_, "resource-load-started", G_CALLBACK(onResourceSignal), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicySignal), this);
}

LoadGlue::~LoadGlue() {
    disarmDeadline();
    if (letGo_) g_source_remove(letGo_);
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
    glue->stop(ERR_TIMED_OUT, "no answer in time", Halt::Stop);
    return G_SOURCE_REMOVE;
}

bool LoadGlue::onPastMemoryLimit() {
    static const char kWhy[] = ": its web process held more than its memory limit";
    if (waiting_) {
        log(LOGSEVERITY_ERROR, "load of " + startUrl_ + " ended with its web process for the next load" + kWhy);
        letGo();
        return true;
    }
    if (underWay_ && !failed_) {
        log(LOGSEVERITY_ERROR, "load of " + startUrl_ + " ended with its web process" + kWhy);
        stop(ERR_FILE_TOO_BIG, "the document is too large", Halt::EndWebProcess);
        return true;
    }
    // After the load: what the page built, or what a frame or a request of it received.
    const gchar* uri = webkit_web_view_get_uri(view_);
    log(LOGSEVERITY_ERROR,
        std::string("page ") + (uri ? uri : "") + " ended with its web process after its load" + kWhy);
    return false;
}

void LoadGlue::startLoad(std::function<void()> begin) {
    if (waiting_) {
        // The latest load the client asked for is the one carried out.
        waiting_ = std::move(begin);
        if (begun_) beginWaiting();
        return;
    }
    if (!underWay_ || failed_) {
        begin();
        return;
    }
    // WebKit takes a new load while the old document streams, and even tells the old one stopped,
    // but its web process starts the new one only once it is through with the old document, which
    // one without end never is: the new load waits until it has started, or the process is ended.
    // So too before the old load's commit is heard: the web process may be parsing its document
    // already (a page's script can ask for the load before WebKit's word of the commit arrives).
    waiting_ = std::move(begin);
    begun_ = false;
    letGo_ = g_timeout_add(kLetGoMs, &LoadGlue::onLetGo, this);
    webkit_web_view_stop_loading(view_);
}

void LoadGlue::beginWaiting() {
    begun_ = true;
    // A copy: WebKit may tell the new load's start within the call, which ends the wait.
    const std::function<void()> begin = waiting_;
    begin();
}

int LoadGlue::onLetGo(void* self) {
    LoadGlue* glue = static_cast<LoadGlue*>(self);
    glue->letGo_ = 0;
    log(LOGSEVERITY_WARNING, "load of " + glue->startUrl_ + " did not let go of its web process within " +
                                 std::to_string(kLetGoMs) + " ms of its stop; the process is ended for the next load");
    glue->letGo();
    return G_SOURCE_REMOVE;
}

void LoadGlue::letGo() {
    if (letGo_) g_source_remove(letGo_);
    letGo_ = 0;
    const std::function<void()> begin = std::move(waiting_);
    waiting_ = nullptr;
    if (underWay_ && !failed_) {
        stop(ERR_ABORTED, "the load was replaced by another", Halt::EndWebProcess);
    } else {
        // The old load was told stopped already; nothing of its process's end is told.
        stopped_ = loads_;
        endWebProcess_(true);
    }
    begin();
}

bool LoadGlue::onMainResponse(int64_t contentLength, const std::string& url, int headerlessStatus) {
    // libsoup hands the load the proxy's refusal as an answer of the host's, by its status alone.
    const ConnectFailures::Failure unreached =
        headerlessStatus && events_.unreached ? events_.unreached->answeredFor(url, headerlessStatus)
                                              : ConnectFailures::Failure();
    if (unreached.error) {
        stop(static_cast<cef_errorcode_t>(unreached.error), unreached.text, Halt::None);
        return true;
    }
    if (contentLength <= kMaxDocumentBytes) return false;
    log(LOGSEVERITY_ERROR, "load of " + startUrl_ + " refused: its document declares " +
                               std::to_string(contentLength) + " bytes");
    stop(ERR_FILE_TOO_BIG, "the document is too large", Halt::None);
    return true;
}

void LoadGlue::stop(cef_errorcode_t error, const std::string& text, Halt halt) {
    disarmDeadline();
    const uint64_t load = loads_;
    if (halt == Halt::EndWebProcess) {
        // Nothing WebKit reports of the load while its process ends is told.
        stopped_ = load;
        failed_ = true;
        endWebProcess_(true);
    }
    // Told before a stop, so that the client hears of the failure before the load stops; a handler
    // that starts another load at once keeps it.
    fail(error, text, startUrl_);
    if (loads_ == load) {
        stopped_ = load;
        if (halt == Halt::Stop) webkit_web_view_stop_loading(view_);
    }
}

void LoadGlue::onLoadChanged(int loadEvent) {
    switch (static_cast<WebKitLoadEvent>(loadEvent)) {
    case WEBKIT_LOAD_STARTED: {
        ++loads_;
        // The load that waited for the old document has started: it let go.
        if (waiting_ && begun_) {
            waiting_ = nullptr;
            if (letGo_) g_source_remove(letGo_);
            letGo_ = 0;
        }
        underWay_ = true;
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
        if (refusedForItsPort(startUrl_, uri ? uri : "")) {
            stop(ERR_UNSAFE_PORT, "Not allowed to use restricted network port", Halt::None);
            break;
        }
        events_.committed(uri ? uri : "");
        break;
    }
    case WEBKIT_LOAD_FINISHED: {
        disarmDeadline();
        underWay_ = false;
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
        if (waiting_ && !begun_) beginWaiting();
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
