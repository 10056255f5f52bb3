#include "cef/engine/browser/PolicyGlue.h"

#include <webkit2/webkit2.h>

#include "cef/engine/browser/BrowserImpl.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/runtime/Tasks.h"
#include "cef/engine/wire/Messages.h"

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

std::string text(const gchar* s) { return s ? s : ""; }

gboolean onDecidePolicySignal(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                              gpointer glue) {
    return static_cast<PolicyGlue*>(glue)->onDecidePolicy(decision, type) ? TRUE : FALSE;
}

GtkWidget* onCreateSignal(WebKitWebView*, WebKitNavigationAction* action, gpointer glue) {
    static_cast<PolicyGlue*>(glue)->onNewWindow(action);
    return nullptr;  // no popup view, ever
}

}  // namespace

PolicyGlue::PolicyGlue(WebKitWebView* view, BrowserImpl* browser, Later later)
    : view_(view), browser_(browser), later_(std::move(later)), self_(std::make_shared<PolicyGlue*>(this)) {
    // Every window a script opens is told to the client, also without a click before it: WebKit's
    // popup blocker would drop those unseen.
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view_), TRUE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicySignal), this);
    g_signal_connect(view_, "create", G_CALLBACK(onCreateSignal), this);
}

PolicyGlue::~PolicyGlue() {
    g_signal_handlers_disconnect_by_data(view_, this);
    for (auto& w : waiting_) {
        webkit_policy_decision_ignore(w.second);
        g_object_unref(w.second);
    }
}

bool PolicyGlue::onDecidePolicy(WebKitPolicyDecision* decision, int type) {
    switch (static_cast<WebKitPolicyDecisionType>(type)) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: askRenderer(decision); return true;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        onNewWindow(action);
        webkit_policy_decision_ignore(decision);
        return true;
    }
    default: return false;
    }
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

void PolicyGlue::askRenderer(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const int navId = nextNavId_++;
    wire::BeforeNavigation ask;
    ask.browserId = browser_->GetIdentifier();
    ask.navId = navId;
    ask.frameName = text(webkit_navigation_action_get_frame_name(action));
    ask.url = text(request ? webkit_uri_request_get_uri(request) : nullptr);
    ask.method = text(request ? webkit_uri_request_get_http_method(request) : nullptr);
    if (ask.method.empty()) ask.method = "GET";
    ask.navigationType = navigationTypeOf(webkit_navigation_action_get_navigation_type(action));
    ask.isRedirect = webkit_navigation_action_is_redirect(action);
    if (!browser_->sendToRenderer(ask)) {
        webkit_policy_decision_use(decision);
        return;
    }
    waiting_[navId] = WEBKIT_POLICY_DECISION(g_object_ref(decision));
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
    if (it == waiting_.end()) return;
    WebKitPolicyDecision* decision = it->second;
    waiting_.erase(it);
    if (cancel)
        webkit_policy_decision_ignore(decision);
    else
        webkit_policy_decision_use(decision);
    g_object_unref(decision);
}

void PolicyGlue::rendererGone() {
    std::map<int, WebKitPolicyDecision*> waiting;
    waiting.swap(waiting_);
    for (auto& w : waiting) {
        webkit_policy_decision_use(w.second);
        g_object_unref(w.second);
    }
}

}  // namespace cef_engine
