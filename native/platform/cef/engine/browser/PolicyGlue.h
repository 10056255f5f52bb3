// What a view's page may open: its navigations and its new windows. A navigation, and again each
// server redirect of it, is put first to the request handler's OnBeforeBrowse (the main frame: WebKit
// does not tell which frame navigates), which may cancel it; then to the render process handler's
// OnBeforeNavigation in the web process the page is attached in (WebKit's navigation type as the
// engine's, the redirect flag, the target frame's name). WebKit holds it until both decided, and
// goes on or drops it as decided. A navigation dropped so never starts a load, and WebKit tells
// nothing of it: it is told as refused (the main frame's, whichever frame it was for), and the page
// shown stays; a server redirect dropped fails the load under way, which WebKit tells itself. The
// renderer is not asked while no web process shows the page (the browser's first load), when that
// process goes, and when it does not answer in time (logged). A new window (window.open, a link to
// another target) is told to the life span handler's OnBeforePopup, out of WebKit's signal; this
// engine never opens a popup browser, whatever the handler answers. An answer a frame receives is
// shown, or refused (logged with its URL) when WebKit would save it as a file: one the server marks
// as an attachment, or of a type WebKit cannot show. The engine has no download handler, and WebKit
// would pick a file in the user's folders by the server's name for it.
// A navigation is the program's (LoadURL: an explicit transition, which the request handler may
// judge as such) when LoadGlue holds it as the load the program handed to WebKit, never by the
// view's address; one the program superseded meanwhile is refused without asking anyone, and
// LoadGlue tells it. While the program's load holds the view (LoadGlue), the page's own navigations
// are refused without asking anyone, and nothing is told of them.
// Thread: TID_UI.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>


typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _WebKitNavigationAction WebKitNavigationAction;
typedef struct _WebKitResponsePolicyDecision WebKitResponsePolicyDecision;

namespace cef_engine {

class BrowserImpl;
class LoadGlue;

class PolicyGlue {
public:
    // Runs a task on TID_UI after the signal; dropped when the page has gone.
    typedef std::function<void(std::function<void()>)> Later;
    // A navigation to `url` was refused before it started.
    typedef std::function<void(const std::string& url)> Refused;

    // `loads` outlives the glue: it knows the program's loads.
    PolicyGlue(WebKitWebView* view, BrowserImpl* browser, LoadGlue& loads, Later later, Refused refused);
    // Disconnects; navigations still waiting for their renderer are dropped.
    ~PolicyGlue();
    PolicyGlue(const PolicyGlue&) = delete;
    PolicyGlue& operator=(const PolicyGlue&) = delete;

    // The renderer's decision about navigation `navId`; one it was not asked about (decided
    // already, or still with the client) is ignored.
    void decided(int navId, bool cancel);
    // The page's web process went: what waited for it goes on.
    void rendererGone();

    // What WebKit's signals call. False when the decision is WebKit's own.
    bool onDecidePolicy(WebKitPolicyDecision* decision, int type);
    void onNewWindow(WebKitNavigationAction* action);

private:
    struct Navigation;
    void onNavigation(WebKitPolicyDecision* decision);
    void onResponse(WebKitResponsePolicyDecision* decision);
    // TID_UI, out of WebKit's signal: whether the request handler refuses the navigation.
    bool refusedByClient(const Navigation& nav);
    void askRenderer(int navId, const Navigation& nav);
    // Gives WebKit the decision about `navId` and forgets it; nothing for an unknown one.
    void finish(int navId, bool cancel);
    void popup(const std::string& url, const std::string& target);

    WebKitWebView* const view_;
    BrowserImpl* const browser_;
    LoadGlue& loads_;
    const Later later_;
    const Refused refused_;
    int nextNavId_ = 1;
    // Navigations waiting for the client or the renderer, each holding a reference to its decision.
    struct Waiting {
        WebKitPolicyDecision* decision;
        bool atRenderer;
        std::string url;
        bool isRedirect;
        // The program's load it is (LoadGlue's number), 0 for the page's.
        uint64_t program;
    };
    std::map<int, Waiting> waiting_;
    // Lets a deadline task know the glue is still there.
    std::shared_ptr<PolicyGlue*> self_;
};

}  // namespace cef_engine
