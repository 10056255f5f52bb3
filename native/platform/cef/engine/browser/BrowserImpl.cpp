#include "cef/engine/browser/BrowserImpl.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>

#include "cef/engine/browser/BrowserContext.h"
#include "cef/engine/browser/DialogCallbacks.h"
#include "cef/engine/browser/FileChooser.h"
#include "cef/engine/browser/Integration.h"
#include "cef/engine/network/Network.h"
#include "cef/engine/browser/RendererRequests.h"
#include "cef/engine/network/ResourceAsks.h"
#include "cef/engine/network/RequestImpl.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/runtime/Tasks.h"
#include "cef/engine/values/ProcessMessageImpl.h"

namespace cef_engine {
namespace {

// How long a closing browser waits for its web process to end it.
constexpr int64 kDestroyDeadlineMs = 3000;
// How long the report of a web process's end waits for its connection's end, read right after the
// process's last word.
constexpr int64 kEndWordDeadlineMs = 10000;
// How long the main frame's load end waits for its mark to come back from the web process, which
// sends it straight back from its reader.
constexpr int64 kLoadMarkDeadlineMs = 5000;

// The test hook that makes a child frame's reports come after WebKit's view told its parent's
// load end: a web process's report of a new child frame, and all it sent after, wait on its
// reader until then.
struct ChildFrameGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool shut = false;
};
ChildFrameGate g_childFrameGate;
constexpr std::chrono::seconds kChildFrameGateDeadline{10};

void openChildFrameGate() {
    std::lock_guard<std::mutex> lock(g_childFrameGate.mutex);
    g_childFrameGate.shut = false;
    g_childFrameGate.opened.notify_all();
}

void passChildFrameGate() {
    std::unique_lock<std::mutex> lock(g_childFrameGate.mutex);
    g_childFrameGate.opened.wait_for(lock, kChildFrameGateDeadline, [] { return !g_childFrameGate.shut; });
}

// An end WebKit did not ask for, by what the web process said last: nothing (a signal, or an exit
// that bypassed the engine) is a crash; exit status 0 is an end in order, a crash of nobody's.
cef_termination_status_t terminationOf(std::optional<int> endingStatus) {
    if (!endingStatus) return TS_PROCESS_CRASHED;
    return *endingStatus == 0 ? TS_PROCESS_WAS_KILLED : TS_ABNORMAL_TERMINATION;
}

}  // namespace

BrowserImpl::BrowserImpl(int id, int64 mainFrameId, CefRefPtr<CefClient> client, const CefWindowInfo& windowInfo)
    : id_(id), windowInfo_(windowInfo), mainFrameId_(mainFrameId), client_(client) {
    mainFrame_ = new BrowserFrame(this, mainFrameId_);
}

// --- frames -------------------------------------------------------------------------------------

CefRefPtr<CefFrame> BrowserImpl::GetMainFrame() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mainFrame_.get();
}

CefRefPtr<CefFrame> BrowserImpl::GetFrame(int64 identifier) { return findFrame(identifier).get(); }

CefRefPtr<BrowserFrame> BrowserImpl::findFrame(int64 id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!mainFrame_) return nullptr;
    if (id == mainFrameId_) return mainFrame_;
    for (const auto& c : children_)
        if (c->GetIdentifier() == id) return c;
    return nullptr;
}

CefRefPtr<CefFrame> BrowserImpl::GetFrame(const CefString& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!mainFrame_) return nullptr;
    if (name.empty()) return mainFrame_.get();
    for (const auto& c : children_)
        if (c->GetName() == name) return c.get();
    return nullptr;
}

size_t BrowserImpl::GetFrameCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mainFrame_ ? 1 + children_.size() : 0;
}

void BrowserImpl::GetFrameIdentifiers(std::vector<int64>& identifiers) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!mainFrame_) return;
    identifiers.push_back(mainFrameId_);
    for (const auto& c : children_) identifiers.push_back(c->GetIdentifier());
}

CefRefPtr<BrowserFrame> BrowserImpl::frameFor(wire::Kind kind, int64 id) {
    CefRefPtr<BrowserFrame> frame = findFrame(id);
    if (!frame) {
        log(LOGSEVERITY_WARNING, std::string("frame ") + wire::kindName(kind) + " for unknown frame " +
                                     std::to_string(id) + " of browser " + std::to_string(id_) + " dropped");
    }
    return frame;
}

void BrowserImpl::handleFrameTree(const wire::Frame& frame) {
    wire::FrameCreated created;
    wire::FrameRemoved removed;
    if (wire::decodeMessage(frame, created)) {
        addChildFrame(created.frameId, created.parentFrameId, created.name);
    } else if (wire::decodeMessage(frame, removed)) {
        removeChildFrame(removed.frameId);
    } else {
        log(LOGSEVERITY_ERROR, std::string("malformed ") + wire::kindName(frame.kind) + " from the renderer dropped");
    }
}

void BrowserImpl::addChildFrame(int64 id, int64 parentId, const CefString& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!mainFrame_ || close_.closed()) return;
    bool taken = id == mainFrameId_;
    CefRefPtr<BrowserFrame> parent = parentId == mainFrameId_ ? mainFrame_ : nullptr;
    for (const auto& c : children_) {
        if (c->GetIdentifier() == id) taken = true;
        if (c->GetIdentifier() == parentId) parent = c;
    }
    if (taken || !parent) {
        log(LOGSEVERITY_ERROR, "child frame " + std::to_string(id) + " of browser " + std::to_string(id_) +
                                   (taken ? " already exists" : " has an unknown parent " + std::to_string(parentId)) +
                                   ": dropped");
        return;
    }
    children_.push_back(new BrowserFrame(this, id, parent, name));
}

void BrowserImpl::removeChildFrame(int64 id) {
    std::vector<CefRefPtr<BrowserFrame>> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The frame and everything below it, in one pass: a frame's children come after it.
        for (auto it = children_.begin(); it != children_.end();) {
            bool below = (*it)->GetIdentifier() == id;
            for (const auto& g : gone) below = below || (*it)->parent() == g.get();
            if (below) {
                gone.push_back(*it);
                it = children_.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (gone.empty()) {
        log(LOGSEVERITY_WARNING, "removal of unknown frame " + std::to_string(id) + " of browser " +
                                     std::to_string(id_) + " dropped");
        return;
    }
    for (const auto& g : gone) g->detach();
    // A child that was still loading no longer keeps the browser loading.
    CefRefPtr<BrowserImpl> self = this;
    postFunction(TID_UI, [self] {
        if (!self->close_.closed()) self->updateLoading();
    });
}

// --- the web processes ---------------------------------------------------------------------------

std::shared_ptr<RendererHost> BrowserImpl::host() {
    std::shared_ptr<BrowserContext> ctx = browserContext();
    return ctx ? ctx->hostOf(id_) : nullptr;
}

bool BrowserImpl::sendPayloadToPage(std::string payload) {
    std::shared_ptr<BrowserContext> ctx = browserContext();
    return ctx && ctx->pages.send(id_, std::move(payload));
}

std::optional<PageTarget> BrowserImpl::pageTarget(int64 frameId) {
    CefRefPtr<BrowserFrame> frame = findFrame(frameId);
    CefRefPtr<CefClient> client = GetClient();
    if (!frame || !client) return std::nullopt;
    PageTarget page;
    page.browserId = id_;
    page.browser = this;
    page.frame = frame.get();
    guardedCall("GetRequestHandler", [&] { page.requestHandler = client->GetRequestHandler(); });
    return page;
}

CefRefPtr<CefClient> BrowserImpl::GetClient() {
    std::lock_guard<std::mutex> lock(mutex_);
    return client_;
}

bool BrowserImpl::SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) {
    if (target_process != PID_RENDERER || !message || !message->IsValid() || close_.closed()) return false;
    std::shared_ptr<BrowserContext> ctx = browserContext();
    // Encoded there, so the sender may change its message as soon as this returns.
    return ctx && ctx->pages.sendProcessMessage(id_, message);
}

void BrowserImpl::created(const CefString& url) {
    window_ = createBrowserWindow(windowInfo_);
    makeView();
    CefRefPtr<CefClient> client = GetClient();
    CefRefPtr<CefLifeSpanHandler> lifeSpan = client ? client->GetLifeSpanHandler() : nullptr;
    if (lifeSpan) guardedCall("OnAfterCreated", [&] { lifeSpan->OnAfterCreated(this); });
    if (!url.empty() && !close_.closed()) navigate(mainFrameId_, url, false, CefString());
}

void BrowserImpl::webProcessConnected(int fd, int pid) {
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (!ctx) {
        ::close(fd);
        return;
    }
    // The host is in the list before its first frame is read, so the bindings can send to it.
    auto cell = std::make_shared<std::weak_ptr<RendererHost>>();
    const int connection = ctx->pages.connect([cell](const std::string& payload) {
        std::shared_ptr<RendererHost> h = cell->lock();
        return h && h->sendPayload(payload);
    });
    auto host = std::make_shared<RendererHost>(fd, pid, connection);
    *cell = host;
    {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        ctx->hosts.push_back(host);
    }
    log(LOGSEVERITY_INFO, "web process " + std::to_string(pid) + " connected");
    host->start(&BrowserImpl::routeRendererFrame, &BrowserImpl::webProcessGone);
}

void BrowserImpl::routeRendererFrame(const std::shared_ptr<RendererHost>& host, wire::Frame& frame) {
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (!ctx) return;
    // Questions are answered here, never through TID_UI, which may itself wait for the page.
    wire::AskEcho echo;
    if (wire::decodeMessage(frame, echo)) {
        host->send(echo);
        return;
    }
    wire::Ending ending;
    if (wire::decodeMessage(frame, ending)) {
        host->setEndingStatus(ending.status);
        return;
    }
    if (frame.kind == wire::Kind::ResourceAsk) {
        askAboutRequest(host, frame);
        return;
    }
    // URL requests are not tied to a browser: the network takes them on TID_IO.
    if (isRendererRequestFrame(frame.kind)) {
        handleRendererRequestFrame(host, frame);
        return;
    }
    // The page's thread waits for its BrowserCreate: answered here, not through TID_UI.
    if (ctx->pages.attach(host->connection(), frame)) return;
    const int browserId = wire::firstIdOf(frame);
    if (frame.kind == wire::Kind::FrameCreated) passChildFrameGate();
    if (frame.kind == wire::Kind::FrameCreated || frame.kind == wire::Kind::FrameRemoved) {
        if (!ctx->pages.speaksFor(host->connection(), browserId, frame.kind)) return;
        if (CefRefPtr<BrowserImpl> browser = ctx->findBrowser(browserId)) browser->handleFrameTree(frame);
        return;
    }
    // Behind every frame this web process sent before it, whichever page it now holds: a mark of
    // another load is ignored.
    wire::Mark mark;
    if (wire::decodeMessage(frame, mark)) {
        postFunction(TID_UI, [mark] {
            std::shared_ptr<BrowserContext> c = browserContext();
            if (CefRefPtr<BrowserImpl> b = c ? c->findBrowser(mark.browserId) : nullptr) b->onMarkReturned(mark.markId);
        });
        return;
    }
    // Every other frame is handled on TID_UI, in arrival order.
    wire::Frame copy = frame;
    postFunction(TID_UI, [host, browserId, copy] {
        std::shared_ptr<BrowserContext> c = browserContext();
        if (!c || c->pages.handle(host->connection(), copy)) return;
        if (!c->pages.speaksFor(host->connection(), browserId, copy.kind)) return;
        if (CefRefPtr<BrowserImpl> b = c->findBrowser(browserId)) b->handleFrame(host, copy);
    });
}

void BrowserImpl::askAboutRequest(const std::shared_ptr<RendererHost>& host, wire::Frame& frame) {
    const int connection = host->connection();
    auto answer = [host](const wire::ResourceVerdict& verdict) { host->send(verdict); };
    wire::Frame question = std::move(frame);
    bool posted = postFunction(TID_IO, [connection, answer, question] {
        std::shared_ptr<BrowserContext> c = browserContext();
        if (!c || !c->web) return;
        wire::ResourceAsk ask;
        if (!wire::decodeMessage(question, ask)) {
            c->web->asks().askFrame(question, answer);  // answered Cancel when its id can be read
            return;
        }
        // A web process speaks only for the pages it attached.
        if (!c->pages.speaksFor(connection, ask.browserId, question.kind)) {
            answer(cancelVerdict(ask.askId));
            return;
        }
        c->web->asks().ask(ask, answer);
    });
    // The engine is shutting down: the page's thread need not wait for its deadline.
    if (!posted && wire::firstIdOf(question) >= 0) answer(cancelVerdict(wire::firstIdOf(question)));
}

void BrowserImpl::webProcessGone(const std::shared_ptr<RendererHost>& host) {
    rendererRequestsGone(host.get());
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (!ctx) return;
    postFunction(TID_UI, [host] {
        std::shared_ptr<BrowserContext> c = browserContext();
        // Unbound on TID_UI, where WebKit tells of the process's end: that report finds the ended
        // host (and its last word) before this task or through it, never neither.
        const std::vector<int> attached = c ? c->pages.closed(host->connection()) : std::vector<int>{};
        host->finish();
        if (!c) return;
        c->removeHost(host);
        std::map<int, CefRefPtr<BrowserImpl>> browsers;
        {
            std::lock_guard<std::mutex> lock(c->mutex);
            browsers = c->browsers;
        }
        for (auto& b : browsers)
            b.second->rendererGone(host, std::find(attached.begin(), attached.end(), b.first) != attached.end());
    });
}

bool BrowserImpl::killRenderer() {
    std::shared_ptr<RendererHost> h = host();
    if (!h || !h->alive()) return false;
    killedRenderer_ = true;
    h->kill(SIGKILL);
    return true;
}

void BrowserImpl::rendererGone(const std::shared_ptr<RendererHost>& host, bool attached) {
    if (host == awaitedHost_) {
        awaitedHost_.reset();
        reportTermination(terminationOf(host->endingStatus()));
    } else if (attached) {
        endedHost_ = host;
    }
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (ctx && ctx->pages.isAttached(id_)) return;  // its page lives in another web process
    std::vector<CefRefPtr<BrowserFrame>> oldChildren;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Child frames go with the web process's documents.
        oldChildren.swap(children_);
    }
    for (const auto& c : oldChildren) c->detach();
    if (view_) view_->rendererGone();
    if (close_.state() == CloseState::AwaitingDestroyed) finalClose();
}

// --- navigation and loading ---------------------------------------------------------------------

void BrowserImpl::navigate(int64 frameId, const CefString& url, bool isString, const CefString& html) {
    if (close_.closing() || !view_) return;
    if (frameId != mainFrameId_) {
        log(LOGSEVERITY_WARNING, "load of " + url.ToString() + " in child frame " + std::to_string(frameId) +
                                     " dropped: only the main frame loads on request");
        return;
    }
    // Before WebKit is told, so the document's question finds it on TID_IO.
    expectStringDocument(isString ? url.ToString() : std::string());
    if (isString)
        view_->loadHtml(html.ToString(), url.ToString());
    else
        view_->loadUrl(url.ToString());
}

void BrowserImpl::expectStringDocument(const std::string& url) {
    const int id = id_;
    postFunction(TID_IO, [id, url] {
        std::shared_ptr<BrowserContext> c = browserContext();
        if (!c || !c->web) return;
        if (url.empty())
            c->web->asks().forgetStringDocument(id);
        else
            c->web->asks().expectStringDocument(id, url);
    });
}

void BrowserImpl::executeScript(int64 frameId, const CefString& code, const CefString& url, int line) {
    if (close_.closed() || !view_) return;
    if (frameId == mainFrameId_) {
        view_->executeScript(code.ToString(), url.ToString());
        return;
    }
    // WebKit's view runs script in its main frame only: a child's runs in the web process.
    if (!sendToRenderer(wire::ExecuteScript{id_, frameId, code, url, line}))
        log(LOGSEVERITY_WARNING, "script for child frame " + std::to_string(frameId) + " dropped: no web process");
}

void BrowserImpl::onChildLoad(int64 frameId, const CefString& url, std::optional<int> status) {
    CefRefPtr<BrowserFrame> frame = frameFor(status ? wire::Kind::LoadEnd : wire::Kind::Committed, frameId);
    if (!frame) return;
    if (frame->IsMain()) {
        log(LOGSEVERITY_ERROR, "load event for the main frame of browser " + std::to_string(id_) +
                                   " from the renderer dropped: WebKit's view tells those");
        return;
    }
    CefRefPtr<CefClient> client = GetClient();
    CefRefPtr<CefLoadHandler> load = client ? client->GetLoadHandler() : nullptr;
    if (!status) {
        frame->setUrl(url);
        frame->activeNav = 1;
        setLoading(true);
        if (load) guardedCall("OnLoadStart", [&] { load->OnLoadStart(this, frame.get()); });
        return;
    }
    if (!frame->activeNav) return;  // a load end without its start
    frame->activeNav = 0;
    if (load) guardedCall("OnLoadEnd", [&] { load->OnLoadEnd(this, frame.get(), *status); });
    updateLoading();
}

void BrowserImpl::updateLoading() {
    // A held load end keeps its load on until it is told.
    bool loading = heldLoadEnd_.has_value();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (mainFrame_) loading = loading || mainFrame_->activeNav != 0;
        for (const auto& c : children_) loading = loading || c->activeNav != 0;
    }
    setLoading(loading);
}

void BrowserImpl::setLoading(bool loading) {
    if (loading_ == loading) return;
    loading_ = loading;
    CefRefPtr<CefClient> client = GetClient();
    CefRefPtr<CefLoadHandler> h = client ? client->GetLoadHandler() : nullptr;
    if (h) guardedCall("OnLoadingStateChange", [&] { h->OnLoadingStateChange(this, loading, committed_ > 1, false); });
}

// --- the page's view ----------------------------------------------------------------------------

void BrowserImpl::makeView() {
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (!ctx || !ctx->web) return;
    // The view lives no longer than this browser, and its events come only while it lives.
    WebView::Events events;
    events.load.started = [this] {
        onViewEvent([](BrowserImpl& b) {
            if (CefRefPtr<BrowserFrame> main = b.findFrame(b.mainFrameId_)) main->activeNav = 1;
            // The load end held for its mark is told before the next load starts.
            if (b.heldLoadEnd_) b.tellLoadEnd();
            b.setLoading(true);
        });
    };
    events.load.committed = [this](const std::string& url) {
        onViewEvent([url](BrowserImpl& b) { b.onLoadCommitted(url); });
    };
    events.load.finished = [this](int status) { onViewEvent([status](BrowserImpl& b) { b.onLoadFinished(status); }); };
    events.load.failed = [this](cef_errorcode_t error, const std::string& text, const std::string& url) {
        onViewEvent([error, text, url](BrowserImpl& b) { b.onLoadFailed(error, text, url); });
    };
    events.load.stopped = [this] {
        onViewEvent([](BrowserImpl& b) {
            if (CefRefPtr<BrowserFrame> main = b.findFrame(b.mainFrameId_)) main->activeNav = 0;
            b.updateLoading();
        });
    };
    events.load.webProcess = [this] {
        std::shared_ptr<RendererHost> h = host();
        return h ? static_cast<int>(h->pid()) : 0;
    };
    events.titleChanged = [this](const std::string& title) {
        onViewEvent([title](BrowserImpl& b) { b.onTitle(title); });
    };
    events.closeRequested = [this] { onViewEvent([](BrowserImpl& b) { b.onViewClosing(); }); };
    events.windowClosed = [this] {
        onViewEvent([](BrowserImpl& b) {
            if (!windowCloseTaken(b.window_)) b.CloseBrowser(false);
        });
    };
    events.terminated = [this](cef_termination_status_t status, bool forLoad) {
        onViewEvent([status, forLoad](BrowserImpl& b) { b.onWebProcessTerminated(status, forLoad); });
    };
    events.askLiveness = [this](int round) { return sendToRenderer(wire::Liveness{id_, round}); };
    events.later = [this](std::function<void()> task) {
        onViewEvent([task](BrowserImpl& b) { b.behindLoadEnd(task); });
    };
    ctx->web->openNetwork();
    view_.reset(new WebView(*ctx->web, windowInfo_, windowHost(window_), std::move(events), this));
    ctx->pages.addPage(static_cast<int64>(view_->pageId()), {id_, mainFrameId_, this, GetClient()});
}

void BrowserImpl::onViewEvent(std::function<void(BrowserImpl&)> event) {
    CefRefPtr<BrowserImpl> self = this;
    postFunction(TID_UI, [self, event] {
        // Posted before the view went: the browser's page is gone.
        if (self->view_ && !self->close_.closed()) event(*self);
    });
}

void BrowserImpl::onLoadCommitted(const std::string& url) {
    CefRefPtr<BrowserFrame> main = findFrame(mainFrameId_);
    if (!main) return;
    main->setUrl(url);
    hasDocument_ = true;
    endedHost_.reset();  // the document lives in a web process that has not ended
    expectStringDocument(std::string());
    ++committed_;
    CefRefPtr<CefClient> client = GetClient();
    CefRefPtr<CefDisplayHandler> display = client ? client->GetDisplayHandler() : nullptr;
    if (display) guardedCall("OnAddressChange", [&] { display->OnAddressChange(this, main.get(), url); });
    CefRefPtr<CefJSDialogHandler> js = client ? client->GetJSDialogHandler() : nullptr;
    if (js) guardedCall("OnResetDialogState", [&] { js->OnResetDialogState(this); });
    CefRefPtr<CefLoadHandler> load = client ? client->GetLoadHandler() : nullptr;
    if (load) guardedCall("OnLoadStart", [&] { load->OnLoadStart(this, main.get()); });
}

void BrowserImpl::onLoadFinished(int status) {
    openChildFrameGate();
    heldLoadEnd_ = status;
    const int mark = ++marks_;
    if (!sendToRenderer(wire::Mark{id_, mark})) {
        tellLoadEnd();
        return;
    }
    heldMark_ = mark;
    CefRefPtr<BrowserImpl> self = this;
    postFunction(
        TID_UI,
        [self, mark] {
            if (self->heldMark_ != mark || !self->heldLoadEnd_ || !self->view_ || self->close_.closed()) return;
            log(LOGSEVERITY_WARNING, "browser " + std::to_string(self->id_) +
                                         ": its web process did not return the load's mark in time; the load end is told");
            self->tellLoadEnd();
        },
        kLoadMarkDeadlineMs);
}

void BrowserImpl::onMarkReturned(int markId) {
    if (heldLoadEnd_ && markId == heldMark_ && view_ && !close_.closed()) tellLoadEnd();
}

void BrowserImpl::tellLoadEnd() {
    const int status = *heldLoadEnd_;
    heldLoadEnd_.reset();
    heldMark_ = 0;
    CefRefPtr<BrowserFrame> main = findFrame(mainFrameId_);
    CefRefPtr<CefClient> client = GetClient();
    CefRefPtr<CefLoadHandler> load = client ? client->GetLoadHandler() : nullptr;
    if (main && load) guardedCall("OnLoadEnd", [&] { load->OnLoadEnd(this, main.get(), status); });
    updateLoading();
    // A task of its own: the load end may be told from within another event's handling.
    if (!behindLoadEnd_.empty()) onViewEvent([](BrowserImpl& b) { b.runBehindLoadEnd(); });
}

void BrowserImpl::behindLoadEnd(std::function<void()> task) {
    if (heldLoadEnd_ || !behindLoadEnd_.empty()) {
        behindLoadEnd_.push_back(std::move(task));
        return;
    }
    task();
}

void BrowserImpl::runBehindLoadEnd() {
    // A task may run a loop of its own (a dialog) in which the next load's end is held again.
    while (!heldLoadEnd_ && !behindLoadEnd_.empty()) {
        std::function<void()> task = std::move(behindLoadEnd_.front());
        behindLoadEnd_.pop_front();
        task();
    }
}

void BrowserImpl::onLoadFailed(cef_errorcode_t error, const std::string& text, const std::string& url) {
    CefRefPtr<BrowserFrame> main = findFrame(mainFrameId_);
    CefRefPtr<CefClient> client = GetClient();
    CefRefPtr<CefLoadHandler> load = client ? client->GetLoadHandler() : nullptr;
    // A load the engine failed in the page's stead is told by the URL the page asked for.
    const CefString failed = ServedLoads::standsFor(url);
    if (main && load) guardedCall("OnLoadError", [&] { load->OnLoadError(this, main.get(), error, text, failed); });
}

void BrowserImpl::onTitle(const std::string& title) {
    CefRefPtr<CefClient> client = GetClient();
    CefRefPtr<CefDisplayHandler> display = client ? client->GetDisplayHandler() : nullptr;
    if (display) guardedCall("OnTitleChange", [&] { display->OnTitleChange(this, title); });
}

void BrowserImpl::onWebProcessTerminated(cef_termination_status_t status, bool forLoad) {
    // WebKit tells a kill from outside as a crash; the engine's own kill is told as such.
    if (killedRenderer_) status = TS_PROCESS_WAS_KILLED;
    killedRenderer_ = false;
    std::shared_ptr<RendererHost> ended = host();
    if (!ended) ended = endedHost_;
    endedHost_.reset();
    renewFrames();
    // A message the client sends from here on would go into the dead process's channel.
    if (std::shared_ptr<BrowserContext> ctx = browserContext()) ctx->pages.detach(id_);
    // The mark the load end waits for will not come back.
    if (heldLoadEnd_) tellLoadEnd();
    updateLoading();
    if (forLoad) {
        // No crash of the page's: the load's failure tells the client, whose crash page and count of
        // crashes are not for a document it was refused or left.
        log(LOGSEVERITY_INFO, "web process of browser " + std::to_string(id_) + " ended to end its load");
        closeWithoutAnswer();
        return;
    }
    if (status == TS_PROCESS_CRASHED && ended) {
        if (ended->alive()) {
            // Its last frame, which says whether it ended in order, may not have been read yet.
            awaitedHost_ = ended;
            CefRefPtr<BrowserImpl> self = this;
            postFunction(
                TID_UI,
                [self, ended] {
                    if (self->awaitedHost_ != ended || !self->view_ || self->close_.closed()) return;
                    self->awaitedHost_.reset();
                    self->reportTermination(TS_PROCESS_CRASHED);
                },
                kEndWordDeadlineMs);
            return;
        }
        status = terminationOf(ended->endingStatus());
    }
    reportTermination(status);
}

void BrowserImpl::renewFrames() {
    CefRefPtr<BrowserFrame> old = findFrame(mainFrameId_);
    if (!old) return;
    CefRefPtr<BrowserFrame> renewed = new BrowserFrame(this, mainFrameId_);
    renewed->setUrl(old->GetURL());
    std::vector<CefRefPtr<BrowserFrame>> oldChildren;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (mainFrame_ != old) return;  // the browser closed meanwhile
        mainFrame_ = renewed;
        oldChildren.swap(children_);
    }
    old->detach();
    for (const auto& c : oldChildren) c->detach();
}

void BrowserImpl::reportTermination(cef_termination_status_t status) {
    // The next load starts a new web process.
    CefRefPtr<CefClient> client = GetClient();
    CefRefPtr<CefRequestHandler> rh = client ? client->GetRequestHandler() : nullptr;
    if (rh) guardedCall("OnRenderProcessTerminated", [&] { rh->OnRenderProcessTerminated(this, status); });
    closeWithoutAnswer();
}

void BrowserImpl::closeWithoutAnswer() {
    // WebKit closes a page that does not answer its close in time, but takes the end of its web
    // process for an answer to stay. A page that cannot answer cannot keep its browser: the close
    // goes on as if the page agreed.
    if (close_.state() == CloseState::AwaitingUnload) {
        log(LOGSEVERITY_WARNING, "web process of browser " + std::to_string(id_) +
                                     " ended before its page answered the close; closing");
        doClose(false);
    }
}

// --- what the page asks -------------------------------------------------------------------------

void BrowserImpl::handleFrame(const std::shared_ptr<RendererHost>&, const wire::Frame& frame) {
    wire::ProcessMessage message;
    wire::Console console;
    wire::NavigationDecision decision;
    wire::BrowserDestroyed destroyed;
    wire::Committed committed;
    wire::LoadEnd loadEnd;
    wire::Liveness liveness;
    CefRefPtr<CefClient> client = GetClient();
    if (wire::decodeMessage(frame, liveness)) {
        if (view_) view_->answered(liveness.round);
    } else if (wire::decodeMessage(frame, message)) {
        CefRefPtr<CefProcessMessage> msg = receivedProcessMessage(message.name, message.args);
        if (client) {
            guardedCall("OnProcessMessageReceived", [&] { client->OnProcessMessageReceived(this, PID_RENDERER, msg); });
        }
    } else if (wire::decodeMessage(frame, console)) {
        onConsole(console);
    } else if (wire::decodeMessage(frame, decision)) {
        if (view_) view_->navigationDecided(decision.navId, decision.cancel);
    } else if (wire::decodeMessage(frame, committed)) {
        onChildLoad(committed.frameId, committed.url, std::nullopt);
    } else if (wire::decodeMessage(frame, loadEnd)) {
        onChildLoad(loadEnd.frameId, CefString(), loadEnd.status);
    } else if (wire::decodeMessage(frame, destroyed)) {
        if (close_.state() == CloseState::AwaitingDestroyed) finalClose();
    } else {
        log(LOGSEVERITY_ERROR, std::string("unexpected or malformed frame ") + wire::kindName(frame.kind) +
                                   " from the renderer dropped");
    }
}

void BrowserImpl::onConsole(const wire::Console& m) {
    CefRefPtr<CefClient> client = GetClient();
    CefRefPtr<CefDisplayHandler> display = client ? client->GetDisplayHandler() : nullptr;
    bool handled = false;
    if (display) {
        guardedCall("OnConsoleMessage", [&] { handled = display->OnConsoleMessage(this, m.message, m.source, m.line); });
    }
    if (!handled) {
        log(LOGSEVERITY_INFO, "CONSOLE(" + std::to_string(m.line) + ") \"" + m.message.ToString() +
                                  "\", source: " + m.source.ToString());
    }
}

// --- the close sequence -------------------------------------------------------------------------

void BrowserImpl::CloseBrowser(bool force_close) {
    CefRefPtr<BrowserImpl> self = this;
    if (!CefCurrentlyOn(TID_UI)) {
        postFunction(TID_UI, [self, force_close] { self->CloseBrowser(force_close); });
        return;
    }
    switch (close_.state()) {
    case CloseState::Open: break;
    case CloseState::Deferred:
        // The client closed its window and finishes the close it deferred.
        if (force_close) {
            destroy();
            return;
        }
        break;
    default: return;  // under way already
    }
    if (!force_close && view_) {
        // The page's beforeunload runs; the view asks to close when the page lets it.
        close_.moveTo(CloseState::AwaitingUnload, id_);
        view_->tryClose();
        return;
    }
    doClose(force_close);
}

void BrowserImpl::unloadAsked() {
    if (view_) view_->unloadAsked();
}

void BrowserImpl::unloadAnswered(bool stays) {
    if (stays && close_.state() == CloseState::AwaitingUnload) close_.moveTo(CloseState::Open, id_);
    if (view_) view_->unloadAnswered(stays);
}

void BrowserImpl::onViewClosing() {
    // After a close the page agreed to, or the page's own window.close().
    if (close_.state() == CloseState::AwaitingUnload || close_.state() == CloseState::Open) doClose(false);
}

void BrowserImpl::doClose(bool force) {
    CefRefPtr<CefClient> client = GetClient();
    CefRefPtr<CefLifeSpanHandler> h = client ? client->GetLifeSpanHandler() : nullptr;
    bool clientCloses = false;
    if (h) guardedCall("DoClose", [&] { clientCloses = h->DoClose(this); });
    if (clientCloses && !force) {
        close_.moveTo(CloseState::Deferred, id_);
        return;
    }
    destroy();
}

void BrowserImpl::destroy() {
    close_.moveTo(CloseState::AwaitingDestroyed, id_);
    // Told before the page goes, so the web process ends the browser (OnBrowserDestroyed) and
    // answers before its page is gone.
    std::shared_ptr<RendererHost> h = host();
    const bool told = h && h->alive() && h->send(wire::BrowserDestroy{id_});
    // A web process left with no page ends its renderer role now, in its own time: WebKit ends
    // such a process soon after its last view goes, and would cut the role's end short.
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (told && ctx && !ctx->pages.hasOtherPages(h->connection(), id_)) h->send(wire::Exit{});
    if (ctx && view_ && ctx->web && !otherViewOpen()) ctx->web->closeNetwork();
    view_.reset();
    if (window_) destroyBrowserWindow(window_);
    if (told) {
        // A web process that never answers does not hold the close up for good.
        CefRefPtr<BrowserImpl> self = this;
        postFunction(TID_UI, [self] {
            if (self->close_.state() == CloseState::AwaitingDestroyed) {
                log(LOGSEVERITY_WARNING, "web process did not answer the end of browser " + std::to_string(self->id_));
                self->finalClose();
            }
        }, kDestroyDeadlineMs);
        return;
    }
    finalClose();
}

bool BrowserImpl::otherViewOpen() const {
    std::map<int, CefRefPtr<BrowserImpl>> open;
    if (std::shared_ptr<BrowserContext> ctx = browserContext()) {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        open = ctx->browsers;
    }
    for (const auto& b : open)
        if (b.second.get() != this && b.second->view_) return true;
    return false;
}

void BrowserImpl::finalClose() {
    close_.moveTo(CloseState::Closed, id_);
    if (std::shared_ptr<BrowserContext> ctx = browserContext()) ctx->pages.removePage(id_);
    CefRefPtr<CefClient> client = GetClient();
    CefRefPtr<CefLifeSpanHandler> h = client ? client->GetLifeSpanHandler() : nullptr;
    if (h) guardedCall("OnBeforeClose", [&] { h->OnBeforeClose(this); });
    CefRefPtr<BrowserImpl> keep = this;
    release(false);
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (ctx) {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        ctx->browsers.erase(id_);
    }
}

void BrowserImpl::closeAtShutdown() {
    if (close_.state() == CloseState::Closed) return;
    view_.reset();
    if (!close_.closed() && window_) destroyBrowserWindow(window_);
    close_.moveTo(CloseState::Closed, id_);
    if (std::shared_ptr<BrowserContext> ctx = browserContext()) ctx->pages.removePage(id_);
    CefRefPtr<CefClient> client = GetClient();
    CefRefPtr<CefLifeSpanHandler> h = client ? client->GetLifeSpanHandler() : nullptr;
    if (h) guardedCall("OnBeforeClose", [&] { h->OnBeforeClose(this); });
    release(true);
}

void BrowserImpl::release(bool client) {
    CefRefPtr<BrowserFrame> frame;
    std::vector<CefRefPtr<BrowserFrame>> children;
    CefRefPtr<CefClient> released;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        frame.swap(mainFrame_);
        children.swap(children_);
        if (client) released.swap(client_);
    }
    for (const auto& c : children) c->detach();
    if (frame) frame->detach();
}

// --- the browser's own dialogs and the test hooks ------------------------------------------------

void BrowserImpl::RunFileDialog(FileDialogMode mode, const CefString& title, const CefString& default_file_name,
                                const std::vector<CefString>& accept_types,
                                CefRefPtr<CefRunFileDialogCallback> callback) {
    CefRefPtr<BrowserImpl> self = this;
    if (!CefCurrentlyOn(TID_UI)) {
        postFunction(TID_UI, [=] { self->RunFileDialog(mode, title, default_file_name, accept_types, callback); });
        return;
    }
    CefRefPtr<FileDialogCallbackImpl> cb = new FileDialogCallbackImpl(this, callback);
    CefRefPtr<CefClient> client = GetClient();
    CefRefPtr<CefDialogHandler> h = client ? client->GetDialogHandler() : nullptr;
    bool handled = false;
    if (h) {
        guardedCall("OnFileDialog",
                    [&] { handled = h->OnFileDialog(this, mode, title, default_file_name, accept_types, cb.get()); });
    }
    if (handled) return;
    FileChooserRequest request{mode, title, default_file_name, accept_types, std::nullopt};
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (ctx) {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        if (!ctx->fileDialogAnswers.empty()) {
            request.scripted = ctx->fileDialogAnswers.front();
            ctx->fileDialogAnswers.erase(ctx->fileDialogAnswers.begin());
        }
    }
    showFileChooser(view_ ? view_->widget() : nullptr, request,
                    [cb](std::vector<CefString> paths) { cb->dismiss(std::move(paths)); });
}

void BrowserImpl::snapshot(WebView::SnapshotDone done) {
    if (!view_) {
        done(0, 0, {});
        return;
    }
    view_->snapshot(std::move(done));
}

void BrowserImpl::closeWindow() {
    if (view_) view_->closeWindow();
}

void BrowserImpl::holdChildFrames() {
    std::lock_guard<std::mutex> lock(g_childFrameGate.mutex);
    g_childFrameGate.shut = true;
}

bool BrowserImpl::dragEnter(const std::vector<CefString>& names) {
    return view_ && !close_.closed() && view_->testDragFiles(names);
}

void BrowserImpl::contextMenu(int commandId) {
    if (view_ && !close_.closed()) view_->testContextMenu(commandId);
}

void BrowserImpl::activateLink(const CefString& url, const CefString& target) {
    if (view_ && !close_.closed()) view_->testActivateLink(url, target);
}

}  // namespace cef_engine
