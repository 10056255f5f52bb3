/*
 * Limits how large a document may grow, by its declared length or, without one, by the memory the
 * network process gains while it arrives. The decide-policy signal leads to onAnswer(), which
 * refuses an oversized frame document at once or records an Arrival with the process's memory at
 * that moment. A one-shot timer then runs poll(), which compares and either reports through
 * passed_ or sets the next timer. The resource signals keep loading_ up to date and end an arrival
 * when its resource is done.
 */
#include "cef/engine/browser/DocumentBound.h"

#include <webkit2/webkit2.h>

#include <algorithm>

#include "cef/engine/browser/LoadGlue.h"
#include "cef/engine/browser/MemoryCeiling.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/ProcessFacts.h"

namespace cef_engine {
namespace {

gboolean onDecidePolicySignal(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                              gpointer bound) {
    // The type is tested first because the cast holds for response decisions only. FALSE leaves
    // the decision to the view's other handlers and WebKit's default.
    return type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE &&
           static_cast<DocumentBound*>(bound)->onAnswer(WEBKIT_RESPONSE_POLICY_DECISION(decision));
}

void onDoneSignal(WebKitWebResource* resource, gpointer bound) {
    static_cast<DocumentBound*>(bound)->onResourceDone(resource);
}

void onFailedSignal(WebKitWebResource* resource, GError*, gpointer bound) {
    static_cast<DocumentBound*>(bound)->onResourceDone(resource);
}

void onResourceSignal(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer bound) {
    static_cast<DocumentBound*>(bound)->onResourceStarted(resource);
}

// Whether the answer says how large its document is: a length, and no coding that expands it.
bool declaresItsSize(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* coding = headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    // A coded body's length counts the bytes before they are expanded: gzip with a length of 1000
    // says nothing of the document's size, while identity with 1000 does. A length of 0 counts as
    // not declared.
    const bool coded = coding && *coding && g_ascii_strcasecmp(coding, "identity") != 0;
    return !coded && webkit_uri_response_get_content_length(response) > 0;
}

}  // namespace

DocumentBound::DocumentBound(WebKitWebView* view, std::function<long()> networkProcess,
                             std::function<void(const std::string&, bool, int64_t)> passed)
    : view_(view), networkProcess_(std::move(networkProcess)), passed_(std::move(passed)) {
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicySignal), this);
    g_signal_connect(view_, "resource-load-started", G_CALLBACK(onResourceSignal), this);
}

DocumentBound::~DocumentBound() {
    // Stops the timer, which would otherwise call onPoll() with a pointer to a destroyed object.
    forget();
    for (WebKitWebResource* resource : loading_) {
        g_signal_handlers_disconnect_by_data(resource, this);
        g_object_unref(resource);
    }
    g_signal_handlers_disconnect_by_data(view_, this);
}

void DocumentBound::forget() {
    // loading_ stays as it is: those resources still hold a reference and two handlers, which
    // onResourceDone() or the destructor releases.
    arriving_.clear();
    stopPolling();
}

void DocumentBound::onResourceStarted(WebKitWebResource* resource) {
    // The reference keeps the pointer valid for the URL search in onAnswer() and for the
    // disconnect later.
    loading_.push_back(WEBKIT_WEB_RESOURCE(g_object_ref(resource)));
    g_signal_connect(resource, "finished", G_CALLBACK(onDoneSignal), this);
    g_signal_connect(resource, "failed", G_CALLBACK(onFailedSignal), this);
}

// Runs for the first of a resource's two end signals and disconnects both, so a load that fails
// and then finishes is released once. The unref comes last, since it may free the resource.
void DocumentBound::onResourceDone(WebKitWebResource* resource) {
    arriving_.erase(std::remove_if(arriving_.begin(), arriving_.end(),
                                   [&](const Arrival& a) { return a.resource == resource; }),
                    arriving_.end());
    if (arriving_.empty()) stopPolling();
    const auto it = std::find(loading_.begin(), loading_.end(), resource);
    if (it == loading_.end()) return;
    loading_.erase(it);
    g_signal_handlers_disconnect_by_data(resource, this);
    g_object_unref(resource);
}

// Returns true only when it has settled the decision itself by ignoring it; every other path
// returns false, also when it starts to watch the document.
bool DocumentBound::onAnswer(WebKitResponsePolicyDecision* decision) {
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    const bool mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(decision);
    const gchar* uri = webkit_uri_response_get_uri(response);
    const std::string url = uri ? uri : "";
    if (declaresItsSize(response)) {
        const guint64 length = webkit_uri_response_get_content_length(response);
        // The main frame's is LoadGlue's to refuse, with its load.
        if (mainFrame || length <= static_cast<guint64>(kMaxDocumentBytes)) return false;
        log(LOGSEVERITY_ERROR, "a frame's document " + url + " refused: it declares " + std::to_string(length) + " bytes");
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        return true;
    }
    Arrival arrival;
    arrival.url = url;
    arrival.mainFrame = mainFrame;
    if (mainFrame) {
        arrival.resource = webkit_web_view_get_main_resource(view_);
    } else {
        // The latest of the page's unfinished loads of that URL: a frame's document is asked for once.
        const auto it = std::find_if(loading_.rbegin(), loading_.rend(), [&](WebKitWebResource* r) {
            const gchar* own = webkit_web_resource_get_uri(r);
            return own && url == own;
        });
        // Without it the document's end would never be known: it is left to the memory limits.
        if (it == loading_.rend()) return false;
        arrival.resource = *it;
    }
    const long pid = networkProcess_();
    // The starting point for measuring growth. With no process or a negative reading it is 0, and
    // all that the process holds later counts as growth.
    arrival.networkAtAnswer = pid > 0 ? std::max<int64_t>(anonymousBytes(pid), 0) : 0;
    arriving_.push_back(std::move(arrival));
    // One timer serves all arrivals; if it is already set, this one joins its next reading.
    if (!source_) schedule(kMinCeilingPollMs);
    return false;
}

// Call only with no timer set, as the id is overwritten: onAnswer() checks source_, and onPoll()
// clears it before poll() runs.
void DocumentBound::schedule(int64_t ms) {
    source_ = g_timeout_add(static_cast<guint>(ms), &DocumentBound::onPoll, this);
}

void DocumentBound::stopPolling() {
    if (source_) g_source_remove(source_);
    source_ = 0;
}

int DocumentBound::onPoll(void* self) {
    DocumentBound* bound = static_cast<DocumentBound*>(self);
    // Cleared before poll(), which may set a new timer or, through passed_, destroy the object;
    // stopPolling() must not remove the source now being dispatched. Nothing may touch bound after
    // poll() returns.
    bound->source_ = 0;
    bound->poll();
    return G_SOURCE_REMOVE;
}

void DocumentBound::poll() {
    const long pid = networkProcess_();
    const int64_t held = pid > 0 ? anonymousBytes(pid) : -1;
    int64_t most = 0;
    for (auto it = arriving_.begin(); it != arriving_.end(); ++it) {
        // Growth is that of the whole process: 50 MB at the answer and 80 MB now give 30 MB,
        // whichever load caused it. Without a process held is -1, so the result is negative and
        // passes no limit.
        const int64_t ahead = held - it->networkAtAnswer;
        if (ahead <= kMaxDocumentBytes) {
            most = std::max(most, ahead);
            continue;
        }
        // Copied because the erase destroys the element, and the callback still needs its URL. The
        // erase also ends the use of the iterator, so one poll reports one document and the next
        // takes up the rest.
        const Arrival passed = *it;
        arriving_.erase(it);
        // Before the call, which may end the page and this with it.
        if (!arriving_.empty()) schedule(kMinCeilingPollMs);
        passed_(passed.url, passed.mainFrame, ahead);
        return;
    }
    // The wait is worked out from the largest growth seen, so the document nearest the limit sets
    // the pace for all.
    if (!arriving_.empty()) schedule(pollAfterMs(most, kMaxDocumentBytes));
}

}  // namespace cef_engine
