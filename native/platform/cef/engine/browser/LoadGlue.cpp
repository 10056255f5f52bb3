#include "cef/engine/browser/LoadGlue.h"

#include <webkit2/webkit2.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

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

// The resident bytes of process `pid`, or 0 when they cannot be read (it has gone).
int64_t residentBytes(int pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/statm";
    FILE* file = fopen(path.c_str(), "r");
    if (!file) return 0;
    long long size = 0, resident = 0;
    const bool read = fscanf(file, "%lld %lld", &size, &resident) == 2;
    fclose(file);
    return read ? resident * static_cast<int64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

LoadGlue::LoadGlue(WebKitWebView* view, LoadEvents events, std::function<void()> endWebProcess)
    : view_(view), events_(std::move(events)), endWebProcess_(std::move(endWebProcess)) {
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChangedSignal), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailedSignal), this);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(onTlsFailedSignal), this);
    g_signal_connect(view_, "resource-load-started", G_CALLBACK(onResourceSignal), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicySignal), this);
}

LoadGlue::~LoadGlue() {
    disarmDeadline();
    unwatchGrowth();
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

void LoadGlue::watchGrowth() {
    unwatchGrowth();
    watchedPid_ = 0;
    growthWatch_ = g_timeout_add(kGrowthPollMs, &LoadGlue::onGrowthPoll, this);
}

void LoadGlue::unwatchGrowth() {
    if (growthWatch_) g_source_remove(growthWatch_);
    growthWatch_ = 0;
}

int LoadGlue::onGrowthPoll(void* self) {
    LoadGlue* glue = static_cast<LoadGlue*>(self);
    const int pid = glue->events_.webProcess ? glue->events_.webProcess() : 0;
    const int64_t resident = pid > 0 ? residentBytes(pid) : 0;
    if (!resident) return G_SOURCE_CONTINUE;
    // A load may move the page to another web process: its growth counts from there.
    if (pid != glue->watchedPid_) {
        glue->watchedPid_ = pid;
        glue->baselineBytes_ = resident;
        return G_SOURCE_CONTINUE;
    }
    if (resident - glue->baselineBytes_ <= kMaxLoadGrowthBytes) return G_SOURCE_CONTINUE;
    glue->growthWatch_ = 0;
    log(LOGSEVERITY_ERROR, "load of " + glue->startUrl_ + " ended with its web process, which grew by " +
                               std::to_string((resident - glue->baselineBytes_) >> 20) + " MiB");
    glue->stop(ERR_FILE_TOO_BIG, "the document is too large", Halt::EndWebProcess);
    return G_SOURCE_REMOVE;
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
        endWebProcess_();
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
        failed_ = false;
        // The view's address is the load's for a load the program asked for; a page's own
        // navigation is named by its document's request, which comes next.
        const gchar* uri = webkit_web_view_get_uri(view_);
        startUrl_ = uri ? uri : "";
        armDeadline();
        watchGrowth();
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
        unwatchGrowth();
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
    unwatchGrowth();
    log(LOGSEVERITY_INFO, "load of " + url + " failed: " + std::to_string(error) + " " + text);
    events_.failed(error, text, url);
}

}  // namespace cef_engine
