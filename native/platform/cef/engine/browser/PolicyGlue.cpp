#include "cef/engine/browser/PolicyGlue.h"

#include <webkit2/webkit2.h>

#include <vector>

#include "cef/engine/browser/BrowserImpl.h"
#include "cef/engine/browser/LoadGlue.h"
#include "cef/engine/network/RequestImpl.h"
#include "cef/engine/network/SoupHeaders.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/runtime/Tasks.h"
#include "cef/engine/wire/Messages.h"
#include "text/Ascii.h"

namespace cef_engine {
namespace {

// How long a navigation waits for its renderer's decision.
constexpr int64 kDecisionDeadlineMs = 3000;

NavigationType navigationTypeOf(WebKitNavigationType type) {
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NAVIGATION_LINK_CLICKED;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NAVIGATION_FORM_SUBMITTED;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NAVIGATION_BACK_FORWARD;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return NAVIGATION_RELOAD;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NAVIGATION_FORM_RESUBMITTED;
    case WEBKIT_NAVIGATION_TYPE_OTHER: return NAVIGATION_OTHER;
    }
    return NAVIGATION_OTHER;
}

// `asked`: the program loaded it (LoadURL, LoadString), the only navigation that is explicit; a
// page's own of no other kind (a script that sets its location) is a link's.
cef_transition_type_t transitionOf(WebKitNavigationType type, bool asked) {
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return TT_LINK;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return TT_FORM_SUBMIT;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return TT_RELOAD;
    default: return asked ? TT_EXPLICIT : TT_LINK;
    }
}

std::string text(const gchar* s) { return s ? s : ""; }

// Whether the server marks `response` as a file to save: its Content-Disposition's type is
// "attachment", whatever the parameters after it say.
bool isAttachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    if (!disposition) return false;
    const std::string_view value(disposition);
    return Text::equalsIgnoringAsciiCase(Text::trimmed(value.substr(0, value.find(';'))), "attachment");
}

gboolean onDecidePolicySignal(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                              gpointer glue) {
    return static_cast<PolicyGlue*>(glue)->onDecidePolicy(decision, type) ? TRUE : FALSE;
}

GtkWidget* onCreateSignal(WebKitWebView*, WebKitNavigationAction* action, gpointer glue) {
    static_cast<PolicyGlue*>(glue)->onNewWindow(action);
    return nullptr;  // no popup view, ever
}

}  // namespace

// What a navigation action said, kept for the tasks that decide it.
struct PolicyGlue::Navigation {
    std::string url;
    std::string method;
    CefRequest::HeaderMap headers;
    WebKitNavigationType type = WEBKIT_NAVIGATION_TYPE_OTHER;
    bool isRedirect = false;
    // The program asked for it, not the page.
    bool asked = false;
    std::string frameName;
};

PolicyGlue::PolicyGlue(WebKitWebView* view, BrowserImpl* browser, LoadGlue& loads, Later later, Refused refused)
    : view_(view),
      browser_(browser),
      loads_(loads),
      later_(std::move(later)),
      refused_(std::move(refused)),
      self_(std::make_shared<PolicyGlue*>(this)) {
    // Every window a script opens is told to the client, also without a click before it: WebKit's
    // popup blocker would drop those unseen.
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view_), TRUE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicySignal), this);
    g_signal_connect(view_, "create", G_CALLBACK(onCreateSignal), this);
}

PolicyGlue::~PolicyGlue() {
    g_signal_handlers_disconnect_by_data(view_, this);
    for (auto& w : waiting_) {
        webkit_policy_decision_ignore(w.second.decision);
        g_object_unref(w.second.decision);
    }
}

bool PolicyGlue::onDecidePolicy(WebKitPolicyDecision* decision, int type) {
    switch (static_cast<WebKitPolicyDecisionType>(type)) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: onNavigation(decision); return true;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        onNewWindow(action);
        webkit_policy_decision_ignore(decision);
        return true;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: onResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision)); return true;
    }
    return false;
}

void PolicyGlue::onResponse(WebKitResponsePolicyDecision* decision) {
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    const char* refusal = isAttachment(response) ? "the server marks it as a file to save"
                          : !webkit_response_policy_decision_is_mime_type_supported(decision)
                              ? "WebKit cannot show its type"
                              : nullptr;
    if (!refusal) {
        webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
        return;
    }
    log(LOGSEVERITY_WARNING, "answer of " + text(webkit_uri_response_get_uri(response)) + " refused: " + refusal + " (" +
                                 text(webkit_uri_response_get_mime_type(response)) + "), and the engine saves no file");
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
}

void PolicyGlue::onNewWindow(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    popup(text(request ? webkit_uri_request_get_uri(request) : nullptr), text(webkit_navigation_action_get_frame_name(action)));
}

void PolicyGlue::popup(const std::string& url, const std::string& target) {
    CefRefPtr<BrowserImpl> browser = browser_;
    later_([browser, url, target] {
        CefRefPtr<CefClient> client = browser->GetClient();
        CefRefPtr<CefLifeSpanHandler> h = client ? client->GetLifeSpanHandler() : nullptr;
        bool cancelled = false;
        if (h) {
            CefPopupFeatures features;
            CefWindowInfo windowInfo;
            CefRefPtr<CefClient> popupClient = client;
            CefBrowserSettings settings;
            bool noJavascriptAccess = false;
            guardedCall("OnBeforePopup", [&] {
                cancelled = h->OnBeforePopup(browser.get(), browser->GetMainFrame(), url, target, features, windowInfo,
                                             popupClient, settings, &noJavascriptAccess);
            });
        }
        if (!cancelled) log(LOGSEVERITY_WARNING, "popup of " + url + " refused: no popup browsers");
    });
}

void PolicyGlue::onNavigation(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    Navigation nav;
    nav.url = text(request ? webkit_uri_request_get_uri(request) : nullptr);
    nav.method = text(request ? webkit_uri_request_get_http_method(request) : nullptr);
    if (nav.method.empty()) nav.method = "GET";
    for (const wire::Header& h : headerLines(request ? webkit_uri_request_get_http_headers(request) : nullptr))
        nav.headers.emplace(h.name, h.value);
    nav.type = webkit_navigation_action_get_navigation_type(action);
    nav.isRedirect = webkit_navigation_action_is_redirect(action);
    nav.frameName = text(webkit_navigation_action_get_frame_name(action));
    // WebKit names no initiator: the program's load is the one it handed WebKit and awaits this
    // question for.
    const uint64_t program =
        nav.isRedirect ? 0 : loads_.claim(nav.url, nav.type == WEBKIT_NAVIGATION_TYPE_OTHER);
    nav.asked = program != 0;
    // The page's own navigation while the program's load holds the view would replace that load or
    // keep the view from it: refused unsaid, as a browser lets the program's navigation win.
    if (!program && !nav.isRedirect && loads_.refusesPageNavigation()) {
        webkit_policy_decision_ignore(decision);
        return;
    }
    const int navId = nextNavId_++;
    waiting_[navId] = {WEBKIT_POLICY_DECISION(g_object_ref(decision)), false, nav.url, nav.isRedirect, program};
    if (program && loads_.superseded(program)) {
        finish(navId, true);
        return;
    }
    // The client is asked out of WebKit's signal, so it may close the browser.
    std::weak_ptr<PolicyGlue*> self = self_;
    later_([self, navId, nav] {
        std::shared_ptr<PolicyGlue*> glue = self.lock();
        if (!glue || !(*glue)->waiting_.count(navId)) return;
        if ((*glue)->refusedByClient(nav)) {
            log(LOGSEVERITY_INFO, "navigation " + std::to_string(navId) + " cancelled by the request handler");
            (*glue)->finish(navId, true);
            return;
        }
        (*glue)->askRenderer(navId, nav);
    });
}

bool PolicyGlue::refusedByClient(const Navigation& nav) {
    CefRefPtr<CefClient> client = browser_->GetClient();
    CefRefPtr<CefRequestHandler> handler = client ? client->GetRequestHandler() : nullptr;
    CefRefPtr<CefFrame> frame = browser_->GetMainFrame();
    if (!handler || !frame) return false;
    CefRefPtr<RequestImpl> request = new RequestImpl;
    request->Set(nav.url, nav.method, nullptr, nav.headers);
    request->setKind(RT_MAIN_FRAME, transitionOf(nav.type, nav.asked));
    request->setReadOnly(true);
    CefRefPtr<CefBrowser> browser = browser_;
    return guardedJudge("OnBeforeBrowse",
                        [&] { return handler->OnBeforeBrowse(browser, frame, request.get(), nav.isRedirect); });
}

void PolicyGlue::askRenderer(int navId, const Navigation& nav) {
    wire::BeforeNavigation ask;
    ask.browserId = browser_->GetIdentifier();
    ask.navId = navId;
    ask.frameName = nav.frameName;
    ask.url = nav.url;
    ask.method = nav.method;
    ask.navigationType = navigationTypeOf(nav.type);
    ask.isRedirect = nav.isRedirect;
    // A new page's first navigation is decided as its web process starts: its question waits for
    // the page to attach there, which the process told on a channel of its own, still on its way.
    if (!browser_->sendToPage(ask)) {
        finish(navId, false);
        return;
    }
    waiting_[navId].atRenderer = true;
    std::weak_ptr<PolicyGlue*> self = self_;
    postFunction(TID_UI, [self, navId] {
        std::shared_ptr<PolicyGlue*> glue = self.lock();
        if (!glue || !(*glue)->waiting_.count(navId)) return;
        log(LOGSEVERITY_WARNING, "the renderer did not decide navigation " + std::to_string(navId) + " in time: it goes on");
        (*glue)->decided(navId, false);
    }, kDecisionDeadlineMs);
}

void PolicyGlue::decided(int navId, bool cancel) {
    auto it = waiting_.find(navId);
    if (it != waiting_.end() && it->second.atRenderer) finish(navId, cancel);
}

void PolicyGlue::finish(int navId, bool cancel) {
    auto it = waiting_.find(navId);
    if (it == waiting_.end()) return;
    const Waiting waiting = it->second;
    waiting_.erase(it);
    // The program may have asked for another load while this one was judged.
    if (waiting.program && loads_.superseded(waiting.program)) cancel = true;
    if (cancel)
        webkit_policy_decision_ignore(waiting.decision);
    else
        webkit_policy_decision_use(waiting.decision);
    g_object_unref(waiting.decision);
    if (waiting.program)
        loads_.decided(waiting.program, !cancel);
    else if (cancel && !waiting.isRedirect)
        refused_(waiting.url);
}

void PolicyGlue::rendererGone() {
    std::vector<int> atRenderer;
    for (const auto& w : waiting_)
        if (w.second.atRenderer) atRenderer.push_back(w.first);
    for (int navId : atRenderer) finish(navId, false);
}

}  // namespace cef_engine
