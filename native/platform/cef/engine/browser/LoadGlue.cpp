#include "cef/engine/browser/LoadGlue.h"

#include <webkit2/webkit2.h>

#include <algorithm>

#include "cef/engine/network/NetConfig.h"
#include "cef/engine/network/ServedLoads.h"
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
    // A request the engine's handlers cancelled fails with the engine's own text.
    const bool cancelled = error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED &&
                           g_strcmp0(error->message, ServedLoads::kCancelledText) != 0;
    static_cast<LoadGlue*>(glue)->onFailed(static_cast<cef_errorcode_t>(code),
                                           refusedRedirect ? "Not allowed to redirect a page there" : error->message,
                                           uri ? uri : "", cancelled);
    return TRUE;  // no error page of WebKit's
}

void onResourceSignal(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request, gpointer glue) {
    if (resource == webkit_web_view_get_main_resource(view))
        static_cast<LoadGlue*>(glue)->onMainRequest(webkit_uri_request_get_uri(request));
}

gboolean onTlsFailedSignal(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags flags, gpointer glue) {
    static_cast<LoadGlue*>(glue)->onFailed(static_cast<cef_errorcode_t>(engineErrorForCertificate(flags)),
                                           "certificate not trusted", uri ? uri : "", false);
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

// Whether a navigation to `target` moves within the document of `shown`: the same URL up to a
// fragment the target has.
bool withinDocument(const std::string& shown, const std::string& target) {
    const size_t hash = target.find('#');
    return hash != std::string::npos && !shown.empty() && shown.substr(0, shown.find('#')) == target.substr(0, hash);
}

// A load of the program's own page, which no server answers: a document from a string, a data: URL.
bool ownPage(const std::string& url, bool decides) { return !decides || url.rfind("data:", 0) == 0; }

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
    if (viewDeadline_) g_source_remove(viewDeadline_);
    if (afterEnd_) g_source_remove(afterEnd_);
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

bool LoadGlue::onPastMemoryLimit(const std::string& why) {
    const std::string reason = ": " + why;
    if (stoppedForWaiting_ && needsView()) {
        log(LOGSEVERITY_ERROR, "load of " + startUrl_ + " ended with its web process for the next load" + reason);
        endForLoad();
        return true;
    }
    // Before its commit the web process holds the document shown, not the load's: a page that
    // starts a navigation of its own (and stops it) is ended as the page it is.
    if (underWay_ && !failed_ && committedLoad_ == loads_) {
        log(LOGSEVERITY_ERROR, "load of " + startUrl_ + " ended with its web process" + reason);
        stop(ERR_FILE_TOO_BIG, "the document is too large", Halt::EndWebProcess);
        return true;
    }
    // After the load (or before the next one's commit): what the page built, or what a frame or a
    // request of it received.
    log(LOGSEVERITY_ERROR, "page " + committed_ + " ended with its web process" +
                               (underWay_ && !failed_ ? " under a load of " + startUrl_ + " not committed" : " after its load") +
                               reason);
    return false;
}

bool LoadGlue::onDocumentPastBound(const std::string& why) {
    if (!underWay_ || failed_) return false;
    log(LOGSEVERITY_ERROR, "load of " + startUrl_ + " ended: " + why);
    stop(ERR_FILE_TOO_BIG, "the document is too large", committedLoad_ == loads_ ? Halt::EndWebProcess : Halt::Stop);
    return true;
}

// --- the program's loads ------------------------------------------------------------------------

void LoadGlue::startLoad(const std::string& url, bool decides, std::function<void()> begin) {
    Asked load;
    load.id = ++asked_;
    load.url = url;
    load.decides = decides;
    load.begin = std::move(begin);
    // The latest load the client asked for is the one carried out; WebKit never heard of this one.
    if (waiting_) dropped(*waiting_, ERR_ABORTED, "the load was superseded by another");
    // WebKit asks about every load it was handed, even one the next has replaced there, and a load
    // it let go on may commit while the next one is still asked about, which WebKit then drops
    // unsaid: this one waits until the handed one is refused at its question, or has started and is
    // stopped as any load under way.
    waiting_ = std::move(load);
    handNext();
    watchView();
}

void LoadGlue::handNext() {
    if (!waiting_ || handed_ || ending_ || afterEnd_) return;
    if (underWay_ && !failed_) {
        if (stoppedForWaiting_ != loads_) stopForWaiting();
        return;
    }
    Asked load = std::move(*waiting_);
    waiting_.reset();
    hand(std::move(load));
}

void LoadGlue::stopForWaiting() {
    // WebKit takes a new load while the old document streams, and even tells the old one stopped,
    // but its web process starts the new load only once it is through with the old document, which
    // one without end never is. So too before the old load's commit is heard: the web process may be
    // parsing its document already (a page's script can ask for the load before WebKit's word of
    // the commit arrives).
    stoppedForWaiting_ = loads_;
    inTheWay_ = true;
    webkit_web_view_stop_loading(view_);
}

void LoadGlue::hand(Asked load) {
    const uint64_t id = load.id;
    // WebKit asks nothing about a document from a string, and may tell its start within the call.
    load.decided = !load.decides;
    handed_ = std::move(load);
    const std::function<void()> begin = handed_->begin;
    begin();
    if (!handed_ || handed_->id != id) return;
    // From the call on, the view's address is WebKit's spelling of the URL asked for.
    const gchar* uri = webkit_web_view_get_uri(view_);
    handed_->spelled = uri ? uri : "";
}

uint64_t LoadGlue::claim(const std::string& url, bool couldBeAsked) {
    const bool asks = couldBeAsked && handed_ && !handed_->decided && (url == handed_->url || url == handed_->spelled);
    return asks ? handed_->id : 0;
}

bool LoadGlue::superseded(uint64_t load) const { return !handed_ || handed_->id != load || waiting_; }

void LoadGlue::decided(uint64_t load, bool used) {
    if (!handed_ || handed_->id != load) return;
    if (used) {
        handed_->decided = true;
        // A move within the document shown starts no load: nothing is left to wait for.
        if (withinDocument(committed_, handed_->spelled)) {
            handed_.reset();
            handNext();
        }
    } else {
        const Asked refused = std::move(*handed_);
        handed_.reset();
        dropped(refused, ERR_ABORTED, waiting_ ? "the load was superseded by another" : "the navigation was refused");
        handNext();
    }
    watchView();
}

bool LoadGlue::refusesPageNavigation() {
    if (!holdsView()) return false;
    // A navigation of the page's own would replace the program's load, asked about or not yet
    // committed, or keep the view from it; the program's navigation wins, as in a browser.
    logRepeated(LOGSEVERITY_WARNING, "page navigation refused for " + holdingUrl(),
                "a navigation of the page's own refused: the program's load of " + holdingUrl() + " holds the view");
    inTheWay_ = true;
    watchView();
    return true;
}

void LoadGlue::unloadAsked() {
    unloadAsked_ = true;
    watchView();
}

void LoadGlue::unloadAnswered(bool stays) {
    unloadAsked_ = false;
    // WebKit asks the page after it was told the load goes on, and drops the load unsaid when the
    // person stays.
    if (stays && handed_ && handed_->decided) {
        const Asked kept = std::move(*handed_);
        handed_.reset();
        dropped(kept, ERR_ABORTED, "the person chose to stay on the page");
        handNext();
    }
    watchView();
}

void LoadGlue::webProcessEnded(bool crashed) {
    ending_ = false;
    pageHolds_ = false;
    inTheWay_ = false;
    stoppedForWaiting_ = 0;
    // A question of the page's went with it.
    unloadAsked_ = false;
    // WebKit tells nothing more of the load the process carried: it ends here, told unless the
    // engine ended it (and tells its failure itself).
    if (underWay_) {
        disarmDeadline();
        underWay_ = false;
        if (!failed_) {
            fail(ERR_ABORTED, "the page's web process ended", startUrl_);
            events_.stopped();
        }
        failed_ = false;
        stopped_ = loads_;
    }
    started_.reset();
    if (handed_) {
        // WebKit drops what it had not started with the process; the latest load asked for goes on.
        Asked lost = std::move(*handed_);
        handed_.reset();
        if (waiting_) {
            dropped(lost, ERR_ABORTED, "the load was superseded by another");
        } else if (lost.again || (crashed && !lost.decides)) {
            // A document from a string is sometimes kept by WebKit for the process it starts after a
            // crash, and one handed again then cancels it and goes too: it fails rather than go unsaid.
            dropped(lost, ERR_FAILED, "the page's web process ended before the load started");
        } else {
            log(LOGSEVERITY_WARNING, "load of " + lost.url + " handed again: the page's web process ended before it started");
            lost.again = true;
            lost.id = ++asked_;
            waiting_ = std::move(lost);
        }
    }
    // Nothing of the old process holds the waiting load any longer, nor is there a document to let
    // go. It is handed once WebKit is through with the end: one handed within its signal starts,
    // is cancelled and starts again.
    if (viewDeadline_) g_source_remove(viewDeadline_);
    viewDeadline_ = 0;
    if (waiting_ && !afterEnd_) afterEnd_ = g_idle_add(&LoadGlue::onAfterEnd, this);
}

int LoadGlue::onAfterEnd(void* self) {
    LoadGlue* glue = static_cast<LoadGlue*>(self);
    glue->afterEnd_ = 0;
    glue->handNext();
    glue->watchView();
    return G_SOURCE_REMOVE;
}

void LoadGlue::dropped(const Asked& load, cef_errorcode_t error, const std::string& text) {
    log(LOGSEVERITY_INFO, "load of " + load.url + " not carried out: " + text);
    events_.failed(error, text, load.url);
}

std::string LoadGlue::holdingUrl() const {
    return waiting_ ? waiting_->url : handed_ ? handed_->url : started_ ? started_->url : std::string();
}

// --- the page's time to let go ------------------------------------------------------------------

void LoadGlue::watchView() {
    if (!needsView()) stoppedForWaiting_ = 0;
    if (!holdsView()) inTheWay_ = false;
    // The end asked for hands the load on.
    if (ending_) return;
    // A new web process holds nothing of the page's; the person's answer is theirs to take.
    const bool watch = needsView() && (pageHolds_ || inTheWay_) && !unloadAsked_;
    if (watch && !viewDeadline_) {
        viewWaits_ = 0;
        viewDeadline_ = g_timeout_add(kLetGoMs, &LoadGlue::onViewDeadline, this);
    } else if (!watch && viewDeadline_) {
        g_source_remove(viewDeadline_);
        viewDeadline_ = 0;
    }
}

int LoadGlue::onViewDeadline(void* self) {
    LoadGlue* glue = static_cast<LoadGlue*>(self);
    glue->viewDeadline_ = 0;
    if (glue->ending_) {
        glue->endForLoad();
        return G_SOURCE_REMOVE;
    }
    ++glue->viewWaits_;
    const unsigned waited = glue->viewWaits_ * kLetGoMs;
    // WebKit says whether the web process answers it at all.
    const bool answers = webkit_web_view_get_is_web_process_responsive(glue->view_);
    if (!glue->inTheWay_ && answers && waited < kHoldMs) {
        glue->viewDeadline_ = g_timeout_add(kLetGoMs, &LoadGlue::onViewDeadline, self);
        return G_SOURCE_REMOVE;
    }
    log(LOGSEVERITY_WARNING, "load of " + glue->holdingUrl() + " did not start within " + std::to_string(waited) +
                                 " ms: the page's web process " +
                                 (glue->inTheWay_ ? "stood in its way" : answers ? "kept it" : "did not answer") +
                                 "; the process is ended for the load");
    glue->endForLoad();
    return G_SOURCE_REMOVE;
}

void LoadGlue::endForLoad() {
    if (viewDeadline_) g_source_remove(viewDeadline_);
    viewDeadline_ = 0;
    ending_ = true;
    // The process's end hands the load that waits for it, or the one handed there, to a new one.
    if (underWay_ && !failed_) {
        stop(ERR_ABORTED, "the load was replaced by another", Halt::EndWebProcess);
    } else {
        // The old load was told stopped already; nothing of its process's end is told.
        stopped_ = loads_;
        endWebProcess_(true);
    }
}

// --- WebKit's word of the main load ---------------------------------------------------------------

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
        // The program's load let go on starts next; any other is the page's own, which stands in
        // the way of a load of the program's that waits.
        started_.reset();
        if (handed_ && handed_->decided) {
            started_ = std::move(*handed_);
            handed_.reset();
        } else if (holdsView()) {
            inTheWay_ = true;
        }
        underWay_ = true;
        // The view's address is the load's for a load the program asked for; a page's own
        // navigation is named by its document's request, which comes next.
        const gchar* uri = webkit_web_view_get_uri(view_);
        startUrl_ = uri ? uri : "";
        // A web process that has held no document of the page's starts only what it was handed:
        // a load the program did not hand it is one WebKit kept of those the ended process took,
        // which that end told. Nothing more of it is told; it still stands in the way of the
        // program's load, which the page's time to let go keeps moving.
        failed_ = !started_ && !pageHolds_;
        carried_ = failed_ ? loads_ : 0;
        if (carried_) {
            disarmDeadline();
            log(LOGSEVERITY_INFO, "a load WebKit kept from the ended web process started; it is not told again");
        } else {
            armDeadline();
        }
        events_.started();
        // A load asked for while this one was on its way: this one is stopped as any under way.
        handNext();
        watchView();
        break;
    }
    case WEBKIT_LOAD_REDIRECTED: armDeadline(); break;
    case WEBKIT_LOAD_COMMITTED: {
        disarmDeadline();
        const gchar* uri = webkit_web_view_get_uri(view_);
        committed_ = uri ? uri : "";
        committedLoad_ = loads_;
        pageHolds_ = true;
        started_.reset();
        watchView();
        if (carried_ && carried_ == loads_) {
            log(LOGSEVERITY_INFO, "a load WebKit kept from the ended web process committed " + committed_ +
                                      "; it is not told again");
            break;
        }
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
        started_.reset();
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
        handNext();
        watchView();
        break;
    }
    }
}

void LoadGlue::onMainRequest(const char* url) {
    if (url) startUrl_ = url;
}

void LoadGlue::onFailed(cef_errorcode_t error, const std::string& text, const std::string& url, bool cancelled) {
    disarmDeadline();
    if (stopped_ && stopped_ == loads_) return;
    // A load is told once: WebKit may report the failure of one told already, or of none under way.
    if (!underWay_ || failed_) {
        log(LOGSEVERITY_INFO, "failure of " + url + " not told: it belongs to no load under way (" +
                                  std::to_string(error) + " " + text + ")");
        return;
    }
    // The page a load of the program's own page replaces stopped it (window.stop()) before its
    // commit: it begins again where that page has no say, in a new web process.
    if (cancelled && started_ && ownPage(started_->url, started_->decides) && stoppedForWaiting_ != loads_ &&
        pageHolds_) {
        Asked again = std::move(*started_);
        started_.reset();
        failed_ = true;
        stopped_ = loads_;
        log(LOGSEVERITY_WARNING, "load of " + again.url +
                                     " stopped by the page it replaces; the page's web process is ended for it");
        if (waiting_) {
            dropped(again, ERR_ABORTED, "the load was superseded by another");
        } else {
            again.again = true;
            again.id = ++asked_;
            waiting_ = std::move(again);
        }
        // Ended once WebKit is through with the failure it tells.
        ending_ = true;
        if (viewDeadline_) g_source_remove(viewDeadline_);
        viewDeadline_ = g_idle_add(&LoadGlue::onViewDeadline, this);
        return;
    }
    fail(error, text, startUrl_.empty() ? url : startUrl_);
}

void LoadGlue::fail(cef_errorcode_t error, const std::string& text, const std::string& url) {
    failed_ = true;
    log(LOGSEVERITY_INFO, "load of " + url + " failed: " + std::to_string(error) + " " + text);
    events_.failed(error, text, url);
}

}  // namespace cef_engine
