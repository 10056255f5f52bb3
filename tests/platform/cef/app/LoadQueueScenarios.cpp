#include "LoadQueueScenarios.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "AppSupport.h"
#include "cef/cef_client.h"
#include "support/ProcessFacts.h"

namespace {

using namespace EngineTestApp;

constexpr int64 kWordDeadlineMs = 90000;
const std::string kBase = "https://www.tarsek.com";
// What a client shows in place of a failed page, as a document from a string.
const char kErrorDocument[] = "<html><body style='background:#363636'><p>the client's error page</p></body></html>";

// One step: what the client does, then the word (the start of a printed line) the next step waits for.
struct Step {
    std::function<void(CefRefPtr<CefBrowser>)> act;
    std::string awaited;
};

struct Scenario {
    std::string start;    // the browser's first URL
    std::string awaited;  // what the first step waits for
    std::vector<Step> steps;
};

void load(CefRefPtr<CefBrowser> browser, const std::string& url) {
    emit("ask " + url);
    browser->GetMainFrame()->LoadURL(url);
}

void loadString(CefRefPtr<CefBrowser> browser, const std::string& url) {
    emit("ask " + url);
    browser->GetMainFrame()->LoadString(kErrorDocument, url);
}

void script(CefRefPtr<CefBrowser> browser, const std::string& code) {
    browser->GetMainFrame()->ExecuteJavaScript(code, "", 1);
}

// Ends the page's web processes from outside, as a crash would.
void killWebProcesses(CefRefPtr<CefBrowser>) {
    int killed = 0;
    for (long pid : Vorlyn::Fixture::childProcesses(getpid(), "WebKitWebProcess"))
        killed += ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
    emit("killed " + std::to_string(killed));
}

// Each URL named by its path under the test server.
Step loadStep(const std::string& path, const std::string& awaited) {
    return {[path](CefRefPtr<CefBrowser> b) { load(b, kBase + path); }, awaited};
}

std::string ended(const std::string& path) { return "load-end 200 " + kBase + path + " "; }
std::string failed(int code, const std::string& path) { return "load-error " + std::to_string(code) + " " + kBase + path + " "; }

// A hundred loads in a row, URLs and documents from strings by turns, the last of the kind named.
void storm(CefRefPtr<CefBrowser> browser, bool lastIsString) {
    for (int i = 0; i < 100; ++i) {
        const std::string url = kBase + "/page?row=" + std::to_string(i);
        if ((i % 2 == 1) == lastIsString)
            loadString(browser, url);
        else
            load(browser, url);
    }
}

// Holds the verdict on a request until the client's load is told, or the deadline: a browser too
// busy to answer in time, whatever the time allowed. Armed by a step before its load, opened by
// any load's word after.
class ToldGate {
public:
    void arm() {
        std::lock_guard<std::mutex> lock(mutex_);
        told_ = false;
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        told_ = true;
        opened_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!opened_.wait_for(lock, std::chrono::milliseconds(kWordDeadlineMs), [this] { return told_; }))
            emit("held verdict released by the deadline");
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool told_ = true;
};
ToldGate g_verdictGate;

const std::string kToFile = "/moved?to=file%3A%2F%2F%2Fetc%2Fhostname";

const std::map<std::string, Scenario>& scenarios() {
    static const std::map<std::string, Scenario> all = {
        // The page's web process ends while a main load is under way, committed (a document without
        // end) or not (an answer 20 s away): the next loads are carried out.
        {"queue-kill-committed",
         {kBase + "/endless-page", "console streaming",
          {{killWebProcesses, "terminated "},
           {[](CefRefPtr<CefBrowser> b) { post(TID_UI, [b] { load(b, kBase + "/page"); }, 200); }, ended("/page")},
           loadStep("/page?again", ended("/page?again"))}}},
        {"queue-kill-provisional",
         {kBase + "/page", ended("/page"),
          {{[](CefRefPtr<CefBrowser> b) { load(b, "https://slow.tarsek.com/slow-answer?ms=20000"); }, "loading"},
           {killWebProcesses, "terminated "},
           {[](CefRefPtr<CefBrowser> b) { post(TID_UI, [b] { load(b, kBase + "/page?after"); }, 200); },
            ended("/page?after")},
           loadStep("/page?again", ended("/page?again"))}}},
        // The page asks before it is left; the person stays the first time, leaves the second.
        // Script the browser runs counts as the person's, whom a page must have met before it may ask.
        {"queue-stay",
         {kBase + "/page", ended("/page"),
          {{[](CefRefPtr<CefBrowser> b) {
                script(b, "addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = 'Leave?'; });"
                          "document.title = 'asks before unload';");
            },
            "title asks before unload"},
           loadStep("/page?u2", failed(-3, "/page?u2")),
           loadStep("/page?u3", ended("/page?u3")),
           loadStep("/page?u4", ended("/page?u4"))}}},
        // A page whose beforeunload handler never returns.
        {"queue-blocked-unload",
         {kBase + "/blocking-unload", ended("/blocking-unload"), {loadStep("/page?next", ended("/page?next"))}}},
        // A hundred loads while the document streams without end: the last is carried out.
        {"queue-storm-url",
         {kBase + "/endless-page", "console streaming",
          {{[](CefRefPtr<CefBrowser> b) { storm(b, false); }, ended("/page?row=99")}}}},
        {"queue-storm-string",
         {kBase + "/endless-page", "console streaming",
          {{[](CefRefPtr<CefBrowser> b) { storm(b, true); }, ended("/page?row=99")}}}},
        // The page navigates itself every 5 ms, to an answer 3 s away.
        {"queue-self-navigating",
         {kBase + "/self-navigating", "console navigating", {loadStep("/page", ended("/page"))}}},
        // A failed page (500) that stops every load every 5 ms, or blocks its thread once loaded;
        // the client shows its error page in its place.
        {"queue-stopping-page",
         {kBase + "/stopping-page", "console stopping",
          {{[](CefRefPtr<CefBrowser> b) { loadString(b, kBase + "/stopping-page?sadCloud=true"); },
            ended("/stopping-page?sadCloud=true")}}}},
        {"queue-blocking-page",
         {kBase + "/blocking-page", "console blocking",
          {{[](CefRefPtr<CefBrowser> b) { loadString(b, kBase + "/blocking-page?sadCloud=true"); },
            ended("/blocking-page?sadCloud=true")}}}},
        // A server redirects the program's load, then the page's own navigation, to a file: WebKit
        // refuses it before the engine hears of the redirect, and its UI process then kills the web
        // process that reported the refusal.
        {"queue-redirect-file",
         {kBase + "/page", ended("/page"),
          {loadStep(kToFile, "terminated "),
           loadStep("/page?after", ended("/page?after")),
           {[](CefRefPtr<CefBrowser> b) { script(b, "location.href = '" + kToFile + "';"); }, "terminated "},
           loadStep("/page?last", ended("/page?last"))}}},
        // The browser gives no verdict on a document in time: the load fails as timed out, and the
        // next one runs.
        {"queue-late-verdict",
         {kBase + "/page", ended("/page"),
          {{[](CefRefPtr<CefBrowser> b) {
                g_verdictGate.arm();
                load(b, kBase + "/page?late-verdict");
            },
            failed(-7, "/page?late-verdict")},
           loadStep("/page?again", ended("/page?again"))}}},
    };
    return all;
}

class QueueClient : public CefClient,
                    public CefLoadHandler,
                    public CefRequestHandler,
                    public CefDisplayHandler,
                    public CefLifeSpanHandler,
                    public CefJSDialogHandler {
public:
    explicit QueueClient(const Scenario& scenario) : scenario_(scenario), awaited_(scenario.awaited) {}
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }

    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
        browser_ = browser;
        since_ = std::chrono::steady_clock::now();
        armDeadline();
    }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override {
        browser_ = nullptr;
        emit("done");
        CefQuitMessageLoop();
    }
    void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool isLoading, bool, bool) override {
        if (isLoading) told("loading");
    }
    void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame) override {
        if (frame->IsMain()) told("load-start " + str(frame->GetURL()));
    }
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int status) override {
        if (!frame->IsMain()) return;
        g_verdictGate.open();
        told("load-end " + std::to_string(status) + " " + str(frame->GetURL()));
    }
    void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, ErrorCode code, const CefString&,
                     const CefString& url) override {
        g_verdictGate.open();
        told("load-error " + std::to_string(code) + " " + str(url));
    }
    bool OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request) override {
        if (str(request->GetURL()).find("late-verdict") == std::string::npos) return false;
        emit("verdict held " + str(request->GetURL()));
        g_verdictGate.wait();
        emit("verdict given");
        return false;
    }
    bool OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                        bool redirect) override {
        emit("browse " + str(request->GetURL()) + " redirect=" + std::to_string(redirect));
        return false;
    }
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, TerminationStatus status) override {
        told("terminated " + std::to_string(status));
    }
    void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override { told("title " + str(title)); }
    bool OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString& message, const CefString&, int) override {
        told("console " + str(message));
        return true;
    }
    // The person stays the first time the page asks, and leaves after.
    bool OnBeforeUnloadDialog(CefRefPtr<CefBrowser>, const CefString&, bool, CefRefPtr<CefJSDialogCallback> cb) override {
        const bool leave = asked_++ > 0;
        told(leave ? "beforeunload leave" : "beforeunload stay");
        post(TID_UI, [cb, leave] { cb->Continue(leave, ""); });
        return true;
    }

private:
    // Prints a word with the time since the client's last load; the next step runs on the awaited one.
    void told(const std::string& word) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since_);
        emit(word + " after=" + std::to_string(ms.count()));
        if (!browser_ || awaited_.empty() || (word + " ").rfind(awaited_, 0) != 0) return;
        awaited_.clear();
        ++word_;
        if (step_ == scenario_.steps.size()) {
            browser_->GetHost()->CloseBrowser(true);
            return;
        }
        const Step& step = scenario_.steps[step_++];
        awaited_ = step.awaited;
        since_ = std::chrono::steady_clock::now();
        armDeadline();
        step.act(browser_);
    }
    void armDeadline() {
        CefRefPtr<QueueClient> self = this;
        const int word = word_;
        post(TID_UI, [self, word] {
            if (self->word_ != word || !self->browser_) return;
            emit("no word " + self->awaited_ + " within " + std::to_string(kWordDeadlineMs) + " ms");
            self->awaited_.clear();
            self->browser_->GetHost()->CloseBrowser(true);
        }, kWordDeadlineMs);
    }

    const Scenario scenario_;
    // TID_UI
    CefRefPtr<CefBrowser> browser_;
    std::string awaited_;
    size_t step_ = 0;
    int word_ = 0;
    int asked_ = 0;
    std::chrono::steady_clock::time_point since_;
    IMPLEMENT_REFCOUNTING(QueueClient);
};

}  // namespace

bool isQueueScenario(const std::string& scenario) { return scenarios().count(scenario) > 0; }

void startQueueScenario(const std::string& scenario) {
    const auto found = scenarios().find(scenario);
    if (found == scenarios().end()) return;
    CefBrowserHost::CreateBrowser(CefWindowInfo(), new QueueClient(found->second), found->second.start,
                                  CefBrowserSettings());
}
