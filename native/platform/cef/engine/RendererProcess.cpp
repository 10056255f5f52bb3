// The renderer process: CefExecuteProcess's child roles, the renderer's browsers and frames, the
// handling of what the browser sends, and the services a page asks of the browser.
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/cef/cef_app.h"
#include "platform/cef/engine/Channel.h"
#include "platform/cef/engine/Engine.h"
#include "platform/cef/engine/EngineLog.h"
#include "platform/cef/engine/HtmlScanner.h"
#include "platform/cef/engine/Page.h"
#include "platform/cef/engine/PageHooks.h"
#include "platform/cef/engine/RendererNet.h"
#include "platform/cef/engine/ScriptContext.h"
#include "platform/cef/engine/RendererServices.h"
#include "platform/cef/engine/TaskQueue.h"
#include "platform/cef/engine/ValueCodec.h"

namespace cef_engine {
namespace {

class RendererBrowser;

// A frame without a parent is the main frame. Frame and browser hold counted references to each
// other, so neither is freed until detach() breaks the cycle, which also turns IsValid() false.
class RendererFrame : public CefFrame {
public:
    RendererFrame(RendererBrowser* browser, int64 id, RendererFrame* parent = nullptr, CefString name = CefString())
        : id_(id), name_(std::move(name)), browser_(browser), parent_(parent) {}

    bool IsValid() override { return browser_ != nullptr; }
    bool IsMain() override { return parent_ == nullptr; }
    bool IsFocused() override { return IsMain(); }
    int64 GetIdentifier() override { return id_; }
    CefRefPtr<CefFrame> GetParent() override { return parent_.get(); }
    CefString GetName() override { return name_; }
    CefString GetURL() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return url_;
    }
    CefRefPtr<CefBrowser> GetBrowser() override;
    void LoadURL(const CefString& url) override;
    void LoadString(const CefString& string_val, const CefString& url) override;
    void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override;

    void setUrl(const CefString& url) {
        std::lock_guard<std::mutex> lock(mutex_);
        url_ = url;
    }
    RendererBrowser* browser() const { return browser_.get(); }
    // The waiting callback is dropped, not run: a removed child frame must not report a load to a
    // parent document that is itself being released.
    void detach() {
        browser_ = nullptr;
        settled = nullptr;
    }
    // Runs (once) what waits for the frame's navigation to end.
    void settle() {
        // Taken out before the call, so a callback that loads this frame again can set a new one.
        // The explicit null is needed because a moved-from std::function may still hold something.
        std::function<void()> done = std::move(settled);
        settled = nullptr;
        if (done) done();
    }

    // Renderer-thread state of the frame's navigation.
    int pendingNav = 0;
    // The address asked for; it becomes the document's URL when the browser's answer names none.
    CefString pendingUrl;
    // Raised by every commit. Zero means there is no document to leave yet, and a load callback
    // compares it with its own number to notice that its document was replaced.
    int documentSeq = 0;
    // When not empty, leavePage uses this text and does not ask the page's own beforeunload
    // handlers.
    CefString beforeUnloadMessage;
    // What waits for the navigation under way: a child frame's first document holds back its
    // parent's load event until it has loaded, failed or been cancelled.
    std::function<void()> settled;

private:
    const int64 id_;
    const CefString name_;
    std::mutex mutex_;
    CefString url_;
    CefRefPtr<RendererBrowser> browser_;
    CefRefPtr<RendererFrame> parent_;
    IMPLEMENT_REFCOUNTING(RendererFrame);
};

// Owns the main frame and one flat list of child frames of whatever depth; the tree exists only in
// the frames' parent references.
class RendererBrowser : public CefBrowser {
public:
    // The frame is made in the body: its reference to us needs our count constructed first.
    RendererBrowser(int id, int64 frameId) : id_(id) { frame_ = new RendererFrame(this, frameId); }

    CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
    int GetIdentifier() override { return id_; }
    bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == id_; }
    bool IsPopup() override { return false; }
    bool HasDocument() override { return hasDocument_; }
    // Covers the main frame alone, and only the time until its document is committed, as commit()
    // clears pendingNav before any script runs.
    bool IsLoading() override { return frame_ && frame_->pendingNav != 0; }
    CefRefPtr<CefFrame> GetMainFrame() override { return frame_.get(); }
    CefRefPtr<CefFrame> GetFocusedFrame() override { return frame_.get(); }
    CefRefPtr<CefFrame> GetFrame(int64 identifier) override {
        for (RendererFrame* f : frames())
            if (f->GetIdentifier() == identifier) return f;
        return nullptr;
    }
    CefRefPtr<CefFrame> GetFrame(const CefString& name) override {
        if (frame_ && name.empty()) return frame_.get();
        for (RendererFrame* f : frames())
            if (!f->IsMain() && f->GetName() == name) return f;
        return nullptr;
    }
    size_t GetFrameCount() override { return frames().size(); }
    void GetFrameIdentifiers(std::vector<int64>& ids) override {
        for (RendererFrame* f : frames()) ids.push_back(f->GetIdentifier());
    }
    // The main frame first, then the child frames in the order they were made.
    std::vector<RendererFrame*> frames() const {
        // These pointers are borrowed. Code that may remove a frame while using the list has to
        // take its own reference first.
        std::vector<RendererFrame*> all;
        if (frame_) all.push_back(frame_.get());
        for (const auto& c : children) all.push_back(c.get());
        return all;
    }
    // Renderer thread: the child frames of the current documents.
    std::vector<CefRefPtr<RendererFrame>> children;
    bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) override;

    RendererFrame* frame() const { return frame_.get(); }
    bool destroyed() const { return destroyed_; }
    // Detaching makes the frames let go of this browser, so the caller must hold a reference of
    // its own for the whole call.
    void destroy() {
        destroyed_ = true;
        for (auto& c : children) c->detach();
        children.clear();
        if (frame_) frame_->detach();
        frame_ = nullptr;
    }
    std::atomic<bool> hasDocument_{false};

private:
    const int id_;
    std::atomic<bool> destroyed_{false};
    CefRefPtr<RendererFrame> frame_;
    IMPLEMENT_REFCOUNTING(RendererBrowser);
};

CefRefPtr<CefBrowser> RendererFrame::GetBrowser() { return browser_.get(); }

// A script dialog or beforeunload question waiting for the browser's answer.
struct DialogWait {
    // Tells a real answer from a wake-up caused by the channel closing.
    bool done = false;
    bool success = false;
    CefString input;
};

// Lives on the stack of runRenderer, with g_renderer pointing to it for that time. Fields marked
// for the renderer thread are used without a lock.
struct RendererState {
    CefRefPtr<CefApp> app;
    CefRefPtr<CefRenderProcessHandler> handler;
    std::shared_ptr<TaskQueue> queue;
    std::unique_ptr<Channel> channel;
    std::map<int, CefRefPtr<RendererBrowser>> browsers;  // renderer thread
    std::map<int, std::function<void(bool)>> quotaWaits;  // renderer thread
    std::shared_ptr<PageHooks> page;  // renderer thread
    // Navigations begun in this process are numbered from 1073741824, apart from the ids that come
    // with the browser's Navigate messages as long as those stay below that.
    int nextNav = 1 << 30;
    // Child frames are numbered from 1099511627776. Identifiers travel as doubles, which hold
    // whole numbers exactly up to 2^53, so these arrive unchanged.
    int64 nextChildFrame = int64(1) << 40;
    int exitCode = 0;

    std::mutex mutex;  // guards what follows
    std::condition_variable cv;
    // Points at DialogWait objects on the stack of askBrowser, which takes its entry out before it
    // returns.
    std::map<int, DialogWait*> dialogWaits;
    bool channelClosed = false;
    int nextRequest = 1;
    CefRefPtr<CefListValue> whitelist;
};

RendererState* g_renderer = nullptr;

// False before the channel exists and after it is gone, so handlers called early in startup can
// send nothing.
bool send(Kind kind, CefRefPtr<CefListValue> args) {
    return g_renderer && g_renderer->channel && g_renderer->channel->send(kind, args.get());
}

CefRefPtr<RendererBrowser> findBrowser(int id) {
    auto it = g_renderer->browsers.find(id);
    return it == g_renderer->browsers.end() ? nullptr : it->second;
}

// Dialogs, beforeunload questions, cookie requests and quota requests share this counter, so a
// reply's number belongs to one of them.
int newRequestId() {
    std::lock_guard<std::mutex> lock(g_renderer->mutex);
    return g_renderer->nextRequest++;
}

// Sends a question and blocks the renderer thread until the answer (or the browser's end).
bool askBrowser(Kind kind, CefRefPtr<CefListValue> args, int requestId, CefString* input) {
    DialogWait wait;
    std::unique_lock<std::mutex> lock(g_renderer->mutex);
    // Tested under the lock: after the channel has closed no answer can come, and the wait would
    // be pointless.
    if (g_renderer->channelClosed) return false;
    // Registered before sending. A quick reply would otherwise find no entry, be dropped by the
    // reader thread, and leave this thread waiting until the channel closes.
    g_renderer->dialogWaits[requestId] = &wait;
    // Released while sending, since the reader thread needs the same mutex to deliver a reply.
    lock.unlock();
    send(kind, args);
    lock.lock();
    g_renderer->cv.wait(lock, [&] { return wait.done || g_renderer->channelClosed; });
    // `wait` is about to leave the stack; a reply after this point finds no entry and is ignored.
    g_renderer->dialogWaits.erase(requestId);
    if (input) *input = wait.input;
    // A closed channel without an answer counts as a refusal.
    return wait.done && wait.success;
}

// Puts a document into the frame and runs it. The page side releases the old context and builds
// the new one, Committed is sent, and only then does the document run, so whatever its scripts
// send goes out after Committed.
void commit(RendererFrame* frame, int navId, const CefString& url, int status, const std::string& mimeType,
            const std::string& body) {
    RendererBrowser* browser = frame->browser();
    // Cleared first; otherwise a navigation started by one of the new document's scripts would
    // report this one as aborted.
    frame->pendingNav = 0;
    frame->setUrl(url);
    int seq = ++frame->documentSeq;
    browser->hasDocument_ = true;
    std::shared_ptr<PageHooks> hooks = pageHooks();
    guardedCall("document commit", [&] { hooks->documentCommitted(frame); });
    int browserId = browser->GetIdentifier();
    double frameId = static_cast<double>(frame->GetIdentifier());
    send(Kind::Committed, ArgsBuilder().add(browserId).add(frameId).add(navId).add(url).add(status).list());
    CefRefPtr<RendererFrame> keep = frame;
    // Called by the page side when the load event has fired. Holding `keep` keeps the frame object
    // alive, though not necessarily attached, until the posted task has run.
    auto loaded = [keep, seq, browserId, frameId, navId, status] {
        postFunction(TID_RENDERER, [keep, seq, browserId, frameId, navId, status] {
            // The document may have been replaced since. If its number was 3 and another commit
            // raised documentSeq to 4, no LoadEnd goes out for it, and settle() is left to the
            // newer document.
            if (keep->documentSeq != seq || !keep->IsValid()) return;
            send(Kind::LoadEnd, ArgsBuilder().add(browserId).add(frameId).add(navId).add(status).list());
            keep->settle();
        });
    };
    guardedCall("document run", [&] { hooks->runDocument(frame, mimeType, body, loaded); });
}

bool leavePage(RendererFrame* frame, bool isReload);

// Takes a navigation past its obstacles in order: the handler may cancel it, the current page may
// refuse to be left, and a navigation still pending is reported as aborted. A string document is
// then committed at once; otherwise DocumentRequest is sent and the commit follows when the
// browser answers with Document.
void startNavigation(RendererFrame* frame, int navId, const CefString& url, bool isString, const CefString& html,
                     NavigationType type) {
    RendererBrowser* browser = frame->browser();
    if (!browser) return;
    CefRefPtr<CefRequest> request = makeRequest(url, true);
    bool cancel = false;
    if (g_renderer->handler) {
        guardedCall("OnBeforeNavigation", [&] {
            cancel = g_renderer->handler->OnBeforeNavigation(browser, frame, request, type, false);
        });
    }
    if (cancel) {
        log(LOGSEVERITY_INFO, "navigation to " + url.ToString() + " cancelled by the render process handler");
        // A cancelled first load of a child frame must still release its parent's load event. With
        // an earlier navigation pending, that one settles the frame instead.
        if (frame->pendingNav == 0) frame->settle();
        return;
    }
    // Only the navigated frame's document is left: a child frame's navigation keeps its parent.
    if (frame->documentSeq > 0 && !leavePage(frame, type == NAVIGATION_RELOAD)) {
        log(LOGSEVERITY_INFO, "navigation to " + url.ToString() + " cancelled by the page's beforeunload");
        return;
    }
    int browserId = browser->GetIdentifier();
    double frameId = static_cast<double>(frame->GetIdentifier());
    // If 7 is pending when 8 starts, LoadError goes out for 7. A Document for 7 that arrives later
    // matches no frame and is ignored.
    if (frame->pendingNav != 0) {
        send(Kind::LoadError, ArgsBuilder()
                                  .add(browserId)
                                  .add(frameId)
                                  .add(frame->pendingNav)
                                  .add(static_cast<int>(ERR_ABORTED))
                                  .add(frame->pendingUrl)
                                  .list());
        frame->pendingNav = 0;
    }
    // The content is already here, so the browser is not asked for it; status and type are filled
    // in as for an ordinary HTML page.
    if (isString) {
        commit(frame, navId, url, 200, "text/html", html.ToString());
        return;
    }
    frame->pendingNav = navId;
    frame->pendingUrl = url;
    send(Kind::DocumentRequest, ArgsBuilder().add(browserId).add(frameId).add(navId).add(url).list());
}

// The contexts are released while the frames are still attached, because releasing them needs
// valid frames; then the handler is told, and last the frames are detached. The parameter is a
// reference of its own, so the browser outlives its removal from the map.
void destroyBrowser(CefRefPtr<RendererBrowser> browser) {
    if (browser->destroyed()) return;
    std::shared_ptr<PageHooks> hooks = pageHooks();
    guardedCall("browser release", [&] { hooks->browserDestroyed(browser.get()); });
    if (g_renderer->handler)
        guardedCall("OnBrowserDestroyed", [&] { g_renderer->handler->OnBrowserDestroyed(browser.get()); });
    browser->destroy();
    g_renderer->browsers.erase(browser->GetIdentifier());
}

// Starts from the front on every turn, because destroyBrowser erases the entry it was given.
void destroyAllBrowsers() {
    while (!g_renderer->browsers.empty()) destroyBrowser(g_renderer->browsers.begin()->second);
}

// The page's beforeunload (asking the browser when it has a message), then its unload when it may
// be left. False when the user chose to stay.
bool leavePage(RendererFrame* frame, bool isReload) {
    RendererBrowser* browser = frame->browser();
    std::shared_ptr<PageHooks> hooks = pageHooks();
    // A message set from outside takes precedence; the page side is asked only when there is none.
    // If both are empty the page is left without a question.
    CefString message = frame->beforeUnloadMessage;
    if (message.empty()) guardedCall("beforeunload", [&] { message = hooks->beforeUnloadMessage(frame); });
    bool proceed = true;
    if (!message.empty()) {
        int req = newRequestId();
        // Blocks until the user has answered. A channel that closes meanwhile counts as staying,
        // so the unload handlers do not run.
        proceed = askBrowser(Kind::BeforeUnload,
                             ArgsBuilder().add(req).add(browser->GetIdentifier()).add(message).add(isReload).list(),
                             req, nullptr);
    }
    if (proceed) guardedCall("unload", [&] { hooks->unload(frame); });
    return proceed;
}

// The browser asks whether the page may go, and UnloadDone carries the answer. Nothing is
// destroyed here; that waits for BrowserDestroy. The main frame must exist, which the caller
// checks.
void handleUnload(RendererBrowser* browser) {
    bool proceed = leavePage(browser->frame(), false);
    send(Kind::UnloadDone, ArgsBuilder().add(browser->GetIdentifier()).add(proceed).list());
}

// The integer argument depends on the action: the exit code for "exit", the browser's id for
// "link".
void handleTestAction(CefListValue* a) {
    std::string action = a->GetString(0).ToString();
    if (action == "crash") {
        // The default action, so no sanitizer or crash handler turns the crash into an exit code.
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    } else if (action == "exit") {
        // _exit() does not flush stdio buffers, so output still held there would be lost.
        fflush(nullptr);
        _exit(a->GetInt(1));
    } else if (action == "link") {
        CefRefPtr<RendererBrowser> browser = findBrowser(a->GetInt(1));
        if (!browser || !browser->frame()) return;
        CefString url = a->GetString(2);
        // A target such as "report" asks for a new window; an empty one or _self, _top and _parent
        // navigate the main frame.
        std::string target = a->GetString(3).ToString();
        if (!target.empty() && target != "_self" && target != "_top" && target != "_parent")
            rendererOpenWindow(browser->frame(), url, target);
        else
            rendererNavigate(browser->frame(), url, NAVIGATION_LINK_CLICKED);
    }
}

// The frame of `browser` a message of the browser names; null (logged) for an id it does not have.
RendererFrame* namedFrame(RendererBrowser* browser, double id, Kind kind) {
    for (RendererFrame* f : browser->frames())
        if (f->GetIdentifier() == static_cast<int64>(id)) return f;
    log(LOGSEVERITY_WARNING, std::string(kindName(kind)) + " for unknown frame " +
                                 std::to_string(static_cast<int64>(id)) + " dropped");
    return nullptr;
}

// The frame of any browser waiting for the document of navigation `navId`.
RendererFrame* frameAwaiting(int navId) {
    // Document and NavigateFailed name just the navigation, so the frames of all browsers are
    // searched. The id must not be 0, which marks a frame with nothing pending.
    for (auto& b : g_renderer->browsers)
        for (RendererFrame* f : b.second->frames())
            if (f->pendingNav == navId) return f;
    return nullptr;
}

// Renderer thread: one frame from the browser.
void handleFrame(Frame& frame) {
    CefListValue* a = frame.args.get();
    RendererState& r = *g_renderer;
    // A case that breaks out ends at the error log below; one that returns has dealt with its
    // message or ignores it on purpose.
    switch (frame.kind) {
    case Kind::Init: {
        if (!hasShape(a, {VTYPE_LIST, VTYPE_LIST})) break;
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            // Both lists are copied because they outlive the message they came in.
            r.whitelist = a->GetList(1)->Copy();
        }
        CefRefPtr<CefListValue> extra = a->GetList(0)->Copy();
        setReadOnly(extra.get());
        if (r.handler) {
            guardedCall("OnRenderThreadCreated", [&] { r.handler->OnRenderThreadCreated(extra); });
            guardedCall("OnWebKitInitialized", [&] { r.handler->OnWebKitInitialized(); });
        }
        return;
    }
    case Kind::BrowserCreate: {
        if (!hasShape(a, {VTYPE_INT, VTYPE_DOUBLE})) break;
        int id = a->GetInt(0);
        // A second create for a known id is logged and dropped; replacing the entry would lose a
        // browser that was not released.
        if (findBrowser(id)) break;
        CefRefPtr<RendererBrowser> browser = new RendererBrowser(id, static_cast<int64>(a->GetDouble(1)));
        // Entered before the handler is called, so a message it sends to this browser can already
        // be matched to it.
        r.browsers[id] = browser;
        if (r.handler) guardedCall("OnBrowserCreated", [&] { r.handler->OnBrowserCreated(browser.get()); });
        return;
    }
    case Kind::BrowserDestroy: {
        if (!hasShape(a, {VTYPE_INT})) break;
        CefRefPtr<RendererBrowser> browser = findBrowser(a->GetInt(0));
        if (!browser) break;
        destroyBrowser(browser);
        // Sent after the release, so the browser hears of it when the contexts are gone and the
        // handler has been told.
        send(Kind::BrowserDestroyed, ArgsBuilder().add(a->GetInt(0)).list());
        // One renderer serves one browser: with its last browser gone it exits normally.
        if (r.browsers.empty()) r.queue->quit();
        return;
    }
    case Kind::Navigate: {
        if (!hasShape(a, {VTYPE_INT, VTYPE_DOUBLE, VTYPE_INT, VTYPE_STRING, VTYPE_BOOL, VTYPE_STRING, VTYPE_INT}))
            break;
        CefRefPtr<RendererBrowser> browser = findBrowser(a->GetInt(0));
        if (!browser || !browser->frame()) break;
        // An unknown frame is already logged by namedFrame, so the case returns instead of
        // breaking and logging twice.
        if (RendererFrame* f = namedFrame(browser.get(), a->GetDouble(1), frame.kind)) {
            startNavigation(f, a->GetInt(2), a->GetString(3), a->GetBool(4), a->GetString(5),
                            static_cast<NavigationType>(a->GetInt(6)));
        }
        return;
    }
    case Kind::Document: {
        if (!hasShape(a, {VTYPE_INT, VTYPE_INT, VTYPE_STRING, VTYPE_BINARY, VTYPE_STRING})) break;
        int nav = a->GetInt(0);
        RendererFrame* f = frameAwaiting(nav);
        if (!f) return;  // a navigation that was superseded meanwhile, or of a frame gone since
        CefRefPtr<CefBinaryValue> body = a->GetBinary(3);
        std::string bytes(body->GetSize(), '\0');
        if (!bytes.empty()) body->GetData(&bytes[0], bytes.size(), 0);
        // The URL the document came from, after redirects.
        CefString url = a->GetString(4).empty() ? f->pendingUrl : a->GetString(4);
        commit(f, nav, url, a->GetInt(1), a->GetString(2).ToString(), bytes);
        return;
    }
    case Kind::NavigateFailed: {
        if (!hasShape(a, {VTYPE_INT})) break;
        if (RendererFrame* f = frameAwaiting(a->GetInt(0))) {
            // The old document stays in place. Settling the frame lets a parent document finish
            // loading although this child failed.
            f->pendingNav = 0;
            f->settle();
        }
        return;
    }
    case Kind::QuotaReply: {
        if (!hasShape(a, {VTYPE_INT, VTYPE_BOOL})) break;
        auto it = r.quotaWaits.find(a->GetInt(0));
        if (it == r.quotaWaits.end()) break;
        // Taken out and erased before the call, so the answer is delivered once and the callback
        // may ask for more quota.
        std::function<void(bool)> done = std::move(it->second);
        r.quotaWaits.erase(it);
        bool granted = a->GetBool(1);
        guardedCall("quota answer", [&] { done(granted); });
        return;
    }
    case Kind::ExecuteScript: {
        if (!hasShape(a, {VTYPE_INT, VTYPE_DOUBLE, VTYPE_STRING, VTYPE_STRING, VTYPE_INT})) break;
        CefRefPtr<RendererBrowser> browser = findBrowser(a->GetInt(0));
        if (!browser || !browser->frame()) break;
        if (RendererFrame* f = namedFrame(browser.get(), a->GetDouble(1), frame.kind))
            f->ExecuteJavaScript(a->GetString(2), a->GetString(3), a->GetInt(4));
        return;
    }
    case Kind::Whitelist: {
        if (!hasShape(a, {VTYPE_LIST})) break;
        std::lock_guard<std::mutex> lock(r.mutex);
        r.whitelist = a->GetList(0)->Copy();
        return;
    }
    case Kind::Unload: {
        if (!hasShape(a, {VTYPE_INT})) break;
        CefRefPtr<RendererBrowser> browser = findBrowser(a->GetInt(0));
        if (!browser || !browser->frame()) break;
        handleUnload(browser.get());
        return;
    }
    case Kind::TestAction:
        if (!hasShape(a, {VTYPE_STRING, VTYPE_INT, VTYPE_STRING, VTYPE_STRING})) break;
        handleTestAction(a);
        return;
    case Kind::Exit:
        // Merely ends the queue's run(); browsers and contexts are released afterwards in
        // runRenderer.
        r.queue->quit();
        return;
    case Kind::ProcessMessage: {
        if (!hasShape(a, {VTYPE_INT, VTYPE_STRING, VTYPE_LIST})) break;
        CefRefPtr<RendererBrowser> browser = findBrowser(a->GetInt(0));
        if (!browser) {
            log(LOGSEVERITY_WARNING, "process message for unknown browser " + std::to_string(a->GetInt(0)) + " dropped");
            return;
        }
        // The argument list is copied, so the handler may keep or change the message without
        // touching the received frame.
        CefRefPtr<CefProcessMessage> msg = receivedProcessMessage(a->GetString(1), a->GetList(2)->Copy());
        if (r.handler) {
            guardedCall("OnProcessMessageReceived",
                        [&] { r.handler->OnProcessMessageReceived(browser.get(), PID_BROWSER, msg); });
        }
        return;
    }
    default: break;
    }
    log(LOGSEVERITY_ERROR, std::string("unexpected or malformed frame ") + kindName(frame.kind) +
                               " from the browser dropped");
}

// Reader thread: answers wake the waiting renderer thread directly; the rest runs in order on it.
void onFrameFromBrowser(Frame& frame) {
    // This cannot go through the queue: the renderer thread is blocked in askBrowser and would not
    // get to run it, so the two would wait for each other.
    if (frame.kind == Kind::DialogReply) {
        CefListValue* a = frame.args.get();
        if (!hasShape(a, {VTYPE_INT, VTYPE_BOOL, VTYPE_STRING})) {
            log(LOGSEVERITY_ERROR, "malformed dialog answer dropped");
            return;
        }
        std::lock_guard<std::mutex> lock(g_renderer->mutex);
        auto it = g_renderer->dialogWaits.find(a->GetInt(0));
        if (it == g_renderer->dialogWaits.end()) return;
        // Writes straight into the stack frame of askBrowser. The mutex keeps that frame in place,
        // as askBrowser has to take it again before it can return.
        it->second->done = true;
        it->second->success = a->GetBool(1);
        it->second->input = a->GetString(2);
        g_renderer->cv.notify_all();
        return;
    }
    // Network answers are looked up here on the reader thread, so a dialog blocking the renderer
    // thread does not delay that.
    if (rendererNetworkFrame(frame)) return;
    // The task runs after this function has returned, so it gets its own copy of the message.
    Frame copy = frame;
    postFunction(TID_RENDERER, [copy]() mutable { handleFrame(copy); });
}

// quit() alone would not wake a renderer thread blocked in askBrowser. Setting channelClosed and
// notifying ends that wait with a refusal, after which run() can return and runRenderer cleans up.
void onBrowserGone() {
    interruptScripts();
    rendererNetworkGone();
    {
        std::lock_guard<std::mutex> lock(g_renderer->mutex);
        g_renderer->channelClosed = true;
        g_renderer->cv.notify_all();
    }
    g_renderer->queue->quit();
}

// Sets up the renderer thread, works through its queue until told to quit, and takes everything
// down again. The queue, the script thread and the application's handler must be ready before the
// channel starts, because the browser's first message may arrive at once.
int runRenderer(const CefMainArgs& args, CefRefPtr<CefApp> app) {
    CefRefPtr<CefCommandLine> cmd = CefCommandLine::GetGlobalCommandLine();
    int severity = atoi(cmd->GetSwitchValue("log-severity").ToString().c_str());
    logOpen(cmd->GetSwitchValue("log-file").ToString(),
            severity ? static_cast<cef_log_severity_t>(severity) : LOGSEVERITY_INFO, "renderer");
    (void)args;
    std::string fdText = cmd->GetSwitchValue("engine-channel-fd").ToString();
    int fd = fdText.empty() ? -1 : atoi(fdText.c_str());
    // Without the switch the descriptor is -1. There is nothing to render for without a browser,
    // so the process gives up with code 1.
    if (fd < 0) {
        log(LOGSEVERITY_ERROR, "renderer started without a channel to the browser");
        return 1;
    }

    RendererState state;
    g_renderer = &state;
    state.app = app;
    // Registered with this thread as owner before the application is called, so whatever it posts
    // to TID_RENDERER has a queue to go to.
    state.queue = std::make_shared<TaskQueue>(TID_RENDERER);
    state.queue->setOwner(std::this_thread::get_id());
    registerQueue(TID_RENDERER, state.queue);
    installScriptThread();
    std::string stackSize = cmd->GetSwitchValue("uncaught-exception-stack-size").ToString();
    setUncaughtStackSize(stackSize.empty() ? 0 : atoi(stackSize.c_str()));

    if (app) {
        guardedCall("OnBeforeCommandLineProcessing",
                    [&] { app->OnBeforeCommandLineProcessing("renderer", CefCommandLine::GetGlobalCommandLine()); });
        // The application may change the command line only in the callback above; what follows
        // sees its final form.
        setGlobalCommandLineReadOnly(true);
        guardedCall("OnRegisterCustomSchemes", [&] {
            registerCustomSchemes([&](CefRefPtr<CefSchemeRegistrar> r) { app->OnRegisterCustomSchemes(r); });
        });
        guardedCall("GetRenderProcessHandler", [&] { state.handler = app->GetRenderProcessHandler(); });
    }
    // Covers the case of no application, where the call above was skipped.
    setGlobalCommandLineReadOnly(true);

    state.channel.reset(new Channel(fd, "browser"));
    // From here on the reader thread can call both functions, and they use g_renderer and the
    // queue without testing them.
    state.channel->start(onFrameFromBrowser, onBrowserGone);
    // Blocks until Exit, the end of the last browser or the loss of the channel makes the queue
    // quit.
    state.queue->run();

    // The browser went away or told us to exit: browsers first, then queued work, then the channel.
    destroyAllBrowsers();
    // Needed when the renderer was told to exit and the channel is still up; after a lost channel
    // the table is already empty.
    rendererNetworkGone();
    registerQueue(TID_RENDERER, nullptr);
    state.queue->close();
    // Quota callbacks still waiting are dropped without an answer, and so is what they hold.
    state.quotaWaits.clear();
    state.queue->releasePending();
    // The page side goes before removeScriptThread, since destroying it releases any document it
    // still has.
    state.page = nullptr;
    removeScriptThread();
    // Both channel callbacks dereference g_renderer, so the channel is closed before that pointer
    // is cleared.
    state.channel->close();
    state.channel.reset();
    state.handler = nullptr;
    state.app = nullptr;
    int code = state.exitCode;
    g_renderer = nullptr;
    log(LOGSEVERITY_INFO, "renderer exiting with code " + std::to_string(code));
    logClose();
    return code;
}

}  // namespace

// Null outside the lifetime of runRenderer. The Page is made on first use, on the renderer thread,
// which is why no lock is taken.
std::shared_ptr<PageHooks> pageHooks() {
    if (!g_renderer) return nullptr;
    if (!g_renderer->page) g_renderer->page = std::make_shared<Page>();
    return g_renderer->page;
}

bool RendererBrowser::SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) {
    // A renderer talks to the browser process alone, so any other target is refused, as is a
    // message sent after the browser was destroyed.
    if (target_process != PID_BROWSER || !message || !message->IsValid() || destroyed_ || !g_renderer) return false;
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    return send(Kind::ProcessMessage, ArgsBuilder().add(id_).add(message->GetName()).add(args).list());
}

void RendererFrame::LoadURL(const CefString& url) { rendererNavigate(this, url, NAVIGATION_OTHER); }

void RendererFrame::LoadString(const CefString& string_val, const CefString& url) {
    // Unless cancelled, the commit happens inside this call, so a script that calls it may find
    // its own document replaced on return.
    if (!g_renderer || !IsValid() || !CefCurrentlyOn(TID_RENDERER)) return;
    startNavigation(this, g_renderer->nextNav++, url, true, string_val, NAVIGATION_OTHER);
}

void RendererFrame::ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) {
    if (!IsValid() || !CefCurrentlyOn(TID_RENDERER)) return;
    std::shared_ptr<PageHooks> hooks = pageHooks();
    guardedCall("ExecuteJavaScript", [&] { hooks->executeScript(this, code, script_url, start_line); });
}

// --- services -----------------------------------------------------------------------------------

namespace {
// The common entrance of the services below. A non-null result means that the state exists, that
// this is the renderer thread and that the frame is attached, so browser() may be used without a
// test.
RendererFrame* usableFrame(CefRefPtr<CefFrame> frame) {
    if (!g_renderer || !frame || !frame->IsValid() || !CefCurrentlyOn(TID_RENDERER)) return nullptr;
    return static_cast<RendererFrame*>(frame.get());
}
}  // namespace

void rendererConsoleMessage(CefRefPtr<CefFrame> frame, const CefString& message, const CefString& source, int line) {
    RendererFrame* f = usableFrame(frame);
    if (!f) return;
    send(Kind::Console, ArgsBuilder().add(f->browser()->GetIdentifier()).add(message).add(source).add(line).list());
}

bool rendererRunDialog(CefRefPtr<CefFrame> frame, JSDialogType type, const CefString& message,
                       const CefString& defaultText, CefString* input) {
    RendererFrame* f = usableFrame(frame);
    // Cleared before any exit, so a caller that gets false without having asked finds no old text
    // in it.
    if (input) input->clear();
    if (!f) return false;
    int req = newRequestId();
    // The page's script stands still here until the answer comes, as it has to for alert, confirm
    // and prompt.
    return askBrowser(Kind::Dialog,
                      ArgsBuilder()
                          .add(req)
                          .add(f->browser()->GetIdentifier())
                          .add(static_cast<int>(type))
                          .add(f->GetURL())
                          .add(message)
                          .add(defaultText)
                          .list(),
                      req, input);
}

void rendererOpenWindow(CefRefPtr<CefFrame> frame, const CefString& url, const CefString& target) {
    RendererFrame* f = usableFrame(frame);
    if (!f) return;
    send(Kind::Popup, ArgsBuilder()
                          .add(f->browser()->GetIdentifier())
                          .add(static_cast<double>(f->GetIdentifier()))
                          .add(url)
                          .add(target)
                          .list());
}

void rendererRequestQuota(CefRefPtr<CefFrame> frame, int64 size, std::function<void(bool)> done) {
    RendererFrame* f = usableFrame(frame);
    if (!f) return;
    int req = newRequestId();
    // No lock is needed: QuotaReply is handled from the queue on this same thread, so it cannot
    // overtake the entry.
    g_renderer->quotaWaits[req] = std::move(done);
    send(Kind::Quota, ArgsBuilder()
                          .add(req)
                          .add(f->browser()->GetIdentifier())
                          .add(f->GetURL())
                          .add(static_cast<double>(size))
                          .list());
}

void rendererNavigate(CefRefPtr<CefFrame> frame, const CefString& url, NavigationType type) {
    RendererFrame* f = usableFrame(frame);
    if (!f) return;
    // Returns before the new document is there; the current one stays until the browser's Document
    // message is handled.
    startNavigation(f, g_renderer->nextNav++, url, false, CefString(), type);
}

void rendererSetTitle(CefRefPtr<CefBrowser> browser, const CefString& title) {
    if (!g_renderer || !browser || !CefCurrentlyOn(TID_RENDERER)) return;
    send(Kind::Title, ArgsBuilder().add(browser->GetIdentifier()).add(title).list());
}

bool rendererSendToBrowser(Kind kind, CefRefPtr<CefListValue> args) { return send(kind, args); }

void rendererSetBeforeUnloadMessage(CefRefPtr<CefFrame> frame, const CefString& message) {
    RendererFrame* f = usableFrame(frame);
    // Setting an empty message hands the question back to the page's own beforeunload handlers.
    if (f) f->beforeUnloadMessage = message;
}

CefString rendererCookies(CefRefPtr<CefFrame> frame) {
    RendererFrame* f = usableFrame(frame);
    if (!f) return CefString();
    int req = newRequestId();
    CefString cookies;
    // Cookies come back over the same path as a dialog's answer, with the cookie line as its text.
    // The renderer thread blocks meanwhile, and a closed channel gives an empty string.
    askBrowser(Kind::CookieRequest, ArgsBuilder().add(req).add(f->browser()->GetIdentifier()).add(f->GetURL()).list(),
               req, &cookies);
    return cookies;
}

void rendererSetCookie(CefRefPtr<CefFrame> frame, const CefString& line) {
    RendererFrame* f = usableFrame(frame);
    if (!f) return;
    send(Kind::CookieSet, ArgsBuilder().add(f->browser()->GetIdentifier()).add(f->GetURL()).add(line).list());
}

CefRefPtr<CefRenderProcessHandler> rendererProcessHandler() { return g_renderer ? g_renderer->handler : nullptr; }

// The new frame has neither URL nor document; the caller starts its first load with
// rendererLoadChildFrame.
CefRefPtr<CefFrame> rendererAddChildFrame(CefRefPtr<CefFrame> parent, const CefString& name) {
    RendererFrame* p = usableFrame(parent);
    if (!p) return nullptr;
    CefRefPtr<RendererFrame> child = new RendererFrame(p->browser(), g_renderer->nextChildFrame++, p, name);
    p->browser()->children.push_back(child);
    // Announced before any load of it, so the browser knows the frame its loads name.
    send(Kind::FrameCreated, ArgsBuilder()
                                 .add(p->browser()->GetIdentifier())
                                 .add(static_cast<double>(child->GetIdentifier()))
                                 .add(static_cast<double>(p->GetIdentifier()))
                                 .add(name)
                                 .list());
    return child.get();
}

std::vector<CefRefPtr<CefFrame>> rendererChildFrames(CefRefPtr<CefFrame> parent) {
    std::vector<CefRefPtr<CefFrame>> out;
    RendererFrame* p = usableFrame(parent);
    if (!p) return out;
    // Direct children only; theirs are found by asking again with the child. The result holds
    // references, so the caller may remove frames while walking through it.
    for (const auto& c : p->browser()->children)
        if (c->GetParent().get() == parent.get()) out.push_back(c.get());
    return out;
}

void rendererRemoveFrame(CefRefPtr<CefFrame> frame) {
    RendererFrame* f = usableFrame(frame);
    // The main frame is not removed this way; it goes with its browser.
    if (!f || f->IsMain()) return;
    auto& children = f->browser()->children;
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (it->get() == f) {
            // Erasing drops the list's reference, and detach() still needs the object after that.
            CefRefPtr<RendererFrame> keep = *it;
            // Sent before detach(), which would leave no browser to take the id from.
            send(Kind::FrameRemoved, ArgsBuilder()
                                         .add(f->browser()->GetIdentifier())
                                         .add(static_cast<double>(f->GetIdentifier()))
                                         .list());
            children.erase(it);
            keep->detach();
            return;
        }
    }
}

void rendererLoadChildFrame(CefRefPtr<CefFrame> frame, const CefString& url, std::function<void()> settled) {
    RendererFrame* f = usableFrame(frame);
    if (!f || f->IsMain()) {
        // Run at once when there is nothing to load, because the parent document has already
        // counted this frame and would wait for it.
        if (settled) settled();
        return;
    }
    // Set before the navigation starts, as a handler that cancels it makes startNavigation settle
    // the frame within the call.
    f->settled = std::move(settled);
    startNavigation(f, g_renderer->nextNav++, url, false, CefString(), NAVIGATION_OTHER);
}

}  // namespace cef_engine

// Picks the role of the process from its --type switch. Without one this is the browser process:
// -1 tells the caller to carry on, while a value of 0 or more is the exit code of a finished
// child.
int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void*) {
    std::string type;
    for (int i = 1; i < args.argc && args.argv; ++i) {
        std::string a = args.argv[i] ? args.argv[i] : "";
        if (a.rfind("--type=", 0) == 0) {
            // The prefix is 7 characters long, so "--type=renderer" gives "renderer". The first
            // such switch decides.
            type = a.substr(7);
            break;
        }
    }
    if (type.empty()) return -1;
    // Comes before runRenderer, which reads its log settings and channel descriptor from the
    // global command line.
    cef_engine::setGlobalCommandLine(args.argc, args.argv);
    // The GPU role has no work here and reports success straight away.
    if (type == "gpu") return 0;
    if (type == "renderer") return cef_engine::runRenderer(args, application);
    cef_engine::log(LOGSEVERITY_ERROR, "unknown process type \"" + type + "\"");
    return 1;
}
