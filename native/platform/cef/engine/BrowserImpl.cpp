/*
 * Runs one browser from the browser process: its window, its frames, its renderer host and the
 * calls to the client's handlers. Client calls become messages to the renderer, and frames coming
 * back are routed by startRenderer's callback to handleFrame on TID_UI, while child frame changes
 * are applied at once. Each navigation has a number, and a frame's activeNav tells which one it is
 * waiting for, so late answers can be dropped. mutex_ guards the main frame, the children and the
 * host pointer. Closing passes through CloseBrowser, doClose, destroy and finalClose, and may
 * pause for the client or the renderer in between.
 */
#include "platform/cef/engine/BrowserImpl.h"

#include <signal.h>

#include "platform/cef/engine/BrowserContext.h"
#include "platform/cef/engine/Engine.h"
#include "platform/cef/engine/EngineLog.h"
#include "platform/cef/engine/Network.h"
#include "platform/cef/engine/ValueCodec.h"

namespace cef_engine {
namespace {

// Runs `f` on TID_UI: at once when already there, else as a task.
void onUi(std::function<void()> f) {
    // Running at once keeps a TID_UI caller's effects in call order and done on return. Callers on
    // other threads get their effect later, so the function must own what it captures.
    if (CefCurrentlyOn(TID_UI))
        f();
    else
        postFunction(TID_UI, std::move(f));
}

// Answers one script dialog of the renderer; the first answer wins.
class JSDialogCallbackImpl : public CefJSDialogCallback {
public:
    // With notifyClosed the client hears OnDialogClosed after the answer. It is false for the
    // engine's own answer, where no client dialog was ever up.
    JSDialogCallbackImpl(std::weak_ptr<RendererHost> host, int requestId, CefRefPtr<BrowserImpl> browser,
                         bool notifyClosed)
        : host_(std::move(host)), requestId_(requestId), browser_(browser), notifyClosed_(notifyClosed) {}

    void Continue(bool success, const CefString& user_input) override {
        // The exchange tests and sets in one step, so two threads answering together still send
        // one reply.
        if (done_.exchange(true)) return;
        // With the renderer host gone there is nobody to reply to, but the client is still told
        // that its dialog closed.
        if (auto host = host_.lock())
            host->send(Kind::DialogReply, ArgsBuilder().add(requestId_).add(success).add(user_input).list());
        if (!notifyClosed_) return;
        // The task takes its own reference to the browser, because this callback may be released
        // before the task runs.
        CefRefPtr<BrowserImpl> browser = browser_;
        onUi([browser] {
            CefRefPtr<CefClient> client = browser->GetClient();
            CefRefPtr<CefJSDialogHandler> h = client ? client->GetJSDialogHandler() : nullptr;
            if (h) guardedCall("OnDialogClosed", [&] { h->OnDialogClosed(browser.get()); });
        });
    }

private:
    // Weak, so a client that holds on to the callback does not keep the renderer host alive.
    std::weak_ptr<RendererHost> host_;
    const int requestId_;
    CefRefPtr<BrowserImpl> browser_;
    const bool notifyClosed_;
    std::atomic<bool> done_{false};
    IMPLEMENT_REFCOUNTING(JSDialogCallbackImpl);
};

// Answers one quota request of a renderer. Continue and Cancel share one flag, so whichever comes
// first decides and Cancel amounts to a refusal.
class QuotaCallbackImpl : public CefQuotaCallback {
public:
    QuotaCallbackImpl(std::weak_ptr<RendererHost> host, int requestId) : host_(std::move(host)), requestId_(requestId) {}
    void Continue(bool allow) override { answer(allow); }
    void Cancel() override { answer(false); }

private:
    void answer(bool granted) {
        if (done_.exchange(true)) return;
        if (auto host = host_.lock()) host->send(Kind::QuotaReply, ArgsBuilder().add(requestId_).add(granted).list());
    }
    std::weak_ptr<RendererHost> host_;
    const int requestId_;
    std::atomic<bool> done_{false};
    IMPLEMENT_REFCOUNTING(QuotaCallbackImpl);
};

// Carries the result of one file dialog to the caller of RunFileDialog. Cancel is delivered as an
// empty list, so the receiver sees cancelling and choosing nothing as the same thing.
class FileDialogCallbackImpl : public CefFileDialogCallback {
public:
    FileDialogCallbackImpl(CefRefPtr<BrowserImpl> browser, CefRefPtr<CefRunFileDialogCallback> callback)
        : browser_(browser), callback_(callback) {}
    void Continue(const std::vector<CefString>& file_paths) override { dismiss(file_paths); }
    void Cancel() override { dismiss({}); }

    // Delivers the result later on TID_UI, once.
    void dismiss(std::vector<CefString> paths) {
        if (done_.exchange(true) || !callback_) return;
        CefRefPtr<BrowserImpl> browser = browser_;
        CefRefPtr<CefRunFileDialogCallback> cb = callback_;
        // Posted even when already on TID_UI, so the callback does not run inside the caller's own
        // RunFileDialog or Continue call.
        postFunction(TID_UI, [browser, cb, paths] {
            guardedCall("OnFileDialogDismissed", [&] { cb->OnFileDialogDismissed(browser.get(), paths); });
        });
    }

private:
    CefRefPtr<BrowserImpl> browser_;
    CefRefPtr<CefRunFileDialogCallback> callback_;
    std::atomic<bool> done_{false};
    IMPLEMENT_REFCOUNTING(FileDialogCallbackImpl);
};

// Describes a drag of files only: link and fragment queries give fixed empty answers, and the
// first name stands for the single-file query.
class DragDataImpl : public CefDragData {
public:
    explicit DragDataImpl(std::vector<CefString> names) : names_(std::move(names)) {}
    bool IsLink() override { return false; }
    bool IsFragment() override { return false; }
    bool IsFile() override { return !names_.empty(); }
    CefString GetLinkURL() override { return CefString(); }
    CefString GetFileName() override { return names_.empty() ? CefString() : names_.front(); }
    bool GetFileNames(std::vector<CefString>& names) override {
        // Names are appended to the caller's vector. The result tells whether this drag has any,
        // not whether the vector does.
        names.insert(names.end(), names_.begin(), names_.end());
        return !names_.empty();
    }

private:
    std::vector<CefString> names_;
    IMPLEMENT_REFCOUNTING(DragDataImpl);
};

// Describes a click on the bare page: no link, no selection, not editable, at position 0, 0. The
// frame's address is given as the page's.
class ContextMenuParamsImpl : public CefContextMenuParams {
public:
    explicit ContextMenuParamsImpl(CefString pageUrl) : pageUrl_(pageUrl) {}
    int GetXCoord() override { return 0; }
    int GetYCoord() override { return 0; }
    CefString GetLinkUrl() override { return CefString(); }
    CefString GetPageUrl() override { return pageUrl_; }
    CefString GetFrameUrl() override { return pageUrl_; }
    CefString GetSelectionText() override { return CefString(); }
    bool IsEditable() override { return false; }

private:
    CefString pageUrl_;
    IMPLEMENT_REFCOUNTING(ContextMenuParamsImpl);
};

// A menu as an ordered list of (command id, label) pairs, which contextMenu fills and the client
// may edit before it counts as shown.
class MenuModelImpl : public CefMenuModel {
public:
    bool Clear() override {
        items_.clear();
        return true;
    }
    int GetCount() override { return static_cast<int>(items_.size()); }
    // A separator is an item with id -1, so it counts in GetCount, and GetCommandIdAt gives -1 for
    // it just as for an index out of range.
    bool AddSeparator() override { return AddItem(-1, CefString()); }
    bool AddItem(int command_id, const CefString& label) override {
        items_.push_back({command_id, label});
        return true;
    }
    bool Remove(int command_id) override {
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (it->first == command_id) {
                // Erasing invalidates the iterator, so the loop ends here. Only the first item
                // with this id goes.
                items_.erase(it);
                return true;
            }
        return false;
    }
    int GetCommandIdAt(int index) override {
        return index >= 0 && index < GetCount() ? items_[index].first : -1;
    }
    CefString GetLabelAt(int index) override {
        return index >= 0 && index < GetCount() ? items_[index].second : CefString();
    }

private:
    std::vector<std::pair<int, CefString>> items_;
    IMPLEMENT_REFCOUNTING(MenuModelImpl);
};

}  // namespace

// --- BrowserFrame ------------------------------------------------------------------------------

BrowserFrame::BrowserFrame(BrowserImpl* browser, int64 id, CefRefPtr<BrowserFrame> parent, const CefString& name)
    : id_(id), parent_(parent), name_(name), browser_(browser) {}

// Returns a copy made under the lock, since setUrl may run on another thread.
CefString BrowserFrame::GetURL() {
    std::lock_guard<std::mutex> lock(mutex_);
    return url_;
}

void BrowserFrame::setUrl(const CefString& url) {
    std::lock_guard<std::mutex> lock(mutex_);
    url_ = url;
}

CefRefPtr<CefBrowser> BrowserFrame::GetBrowser() {
    std::lock_guard<std::mutex> lock(mutex_);
    return browser_.get();
}

void BrowserFrame::detach() {
    // Declared before the lock so that it is destroyed after it. Dropping the reference may
    // destroy the browser, and that must not happen while this frame's mutex is held.
    CefRefPtr<BrowserImpl> browser;
    std::lock_guard<std::mutex> lock(mutex_);
    valid_ = false;
    browser.swap(browser_);
}

// Navigation is asked for by frame id and not through this object. The local reference keeps the
// browser alive until the task has run, even if the frame is detached in between.
void BrowserFrame::LoadURL(const CefString& url) {
    CefRefPtr<BrowserImpl> browser = static_cast<BrowserImpl*>(GetBrowser().get());
    if (!valid_ || !browser) return;
    int64 id = id_;
    onUi([browser, id, url] { browser->navigate(id, url, false, CefString()); });
}

// Takes the same way as LoadURL, but with the text as the document and `url` as its address.
void BrowserFrame::LoadString(const CefString& string_val, const CefString& url) {
    CefRefPtr<BrowserImpl> browser = static_cast<BrowserImpl*>(GetBrowser().get());
    if (!valid_ || !browser) return;
    int64 id = id_;
    onUi([browser, id, string_val, url] { browser->navigate(id, url, true, string_val); });
}

void BrowserFrame::ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) {
    CefRefPtr<BrowserImpl> browser = static_cast<BrowserImpl*>(GetBrowser().get());
    if (!valid_ || !browser) return;
    int64 id = id_;
    onUi([browser, id, code, script_url, start_line] { browser->executeScript(id, code, script_url, start_line); });
}

// --- BrowserImpl -------------------------------------------------------------------------------

BrowserImpl::BrowserImpl(int id, int64 mainFrameId, CefRefPtr<CefClient> client, const CefWindowInfo& windowInfo)
    : id_(id), client_(client), windowInfo_(windowInfo), mainFrameId_(mainFrameId) {
    // Browser and frame refer to each other, a cycle that release breaks through detach. Without
    // it neither would be freed.
    mainFrame_ = new BrowserFrame(this, mainFrameId_);
}

CefRefPtr<CefFrame> BrowserImpl::GetMainFrame() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mainFrame_.get();
}

CefRefPtr<CefFrame> BrowserImpl::GetFrame(int64 identifier) { return findFrame(identifier).get(); }

// Looks among the main frame and the children under the lock. It gives null for each id once
// release has taken the frames away.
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
    // An empty name stands for the main frame, so an unnamed child can be reached only by its id.
    if (name.empty()) return mainFrame_.get();
    for (const auto& c : children_)
        if (c->GetName() == name) return c.get();
    return nullptr;
}

size_t BrowserImpl::GetFrameCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Zero once the browser has been released, otherwise the main frame and its children at all
    // depths, which are kept in one flat list.
    return mainFrame_ ? 1 + children_.size() : 0;
}

void BrowserImpl::GetFrameIdentifiers(std::vector<int64>& identifiers) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!mainFrame_) return;
    identifiers.push_back(mainFrameId_);
    for (const auto& c : children_) identifiers.push_back(c->GetIdentifier());
}

CefRefPtr<BrowserFrame> BrowserImpl::frameFor(Kind kind, CefListValue* args) {
    // Frame ids travel as doubles, because the value lists have no 64-bit integer; whole numbers
    // are exact up to 2^53. The caller must have checked the shape first, as a missing argument
    // would read as 0.
    int64 id = static_cast<int64>(args->GetDouble(1));
    CefRefPtr<BrowserFrame> frame = findFrame(id);
    if (!frame) {
        log(LOGSEVERITY_WARNING, std::string("frame ") + kindName(kind) + " for unknown frame " + std::to_string(id) +
                                     " of browser " + std::to_string(id_) + " dropped");
    }
    return frame;
}

// Called straight from the host's frame callback and not through a TID_UI task, so it may only
// touch state under mutex_. The arguments are browser id, frame id and, for a creation, parent id
// and name.
void BrowserImpl::handleFrameTree(const std::shared_ptr<RendererHost>& host, Frame& frame) {
    CefListValue* a = frame.args.get();
    if (host != this->host()) return;  // a renderer that was replaced meanwhile
    if (frame.kind == Kind::FrameCreated && hasShape(a, {VTYPE_INT, VTYPE_DOUBLE, VTYPE_DOUBLE, VTYPE_STRING})) {
        addChildFrame(static_cast<int64>(a->GetDouble(1)), static_cast<int64>(a->GetDouble(2)), a->GetString(3));
        return;
    }
    if (frame.kind == Kind::FrameRemoved && hasShape(a, {VTYPE_INT, VTYPE_DOUBLE})) {
        removeChildFrame(static_cast<int64>(a->GetDouble(1)));
        return;
    }
    log(LOGSEVERITY_ERROR, std::string("malformed ") + kindName(frame.kind) + " from the renderer dropped");
}

// Accepts a child only if its id is free and its parent is already listed. Since new frames go to
// the end, a parent always stands before its children, which the single pass of removeChildFrame
// depends on.
void BrowserImpl::addChildFrame(int64 id, int64 parentId, const CefString& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!mainFrame_ || closed_) return;
    bool taken = id == mainFrameId_;
    // Starts with the main frame if that is the parent. Otherwise the loop looks for the parent
    // among the children while it also checks for a taken id.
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
            // Take frames 2 (parent 1), 3 (parent 2), 4 (parent 1) and 5 (parent 3), and remove 2.
            // Frame 2 matches by id, 3 because its parent 2 is gone, 4 stays, and 5 goes because 3
            // went before it.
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
    // Done after mutex_ is free, since detach takes the frame's own lock and drops a reference to
    // this browser.
    for (const auto& g : gone) g->detach();
    // A child that was still loading no longer keeps the browser loading.
    CefRefPtr<BrowserImpl> self = this;
    // The loading state belongs to TID_UI, and this method can run on the thread that delivers
    // renderer frames.
    postFunction(TID_UI, [self] {
        if (!self->closed_) self->updateLoading();
    });
}

// Gives out shared ownership, so a caller can finish its send even if rendererGone clears host_
// meanwhile.
std::shared_ptr<RendererHost> BrowserImpl::host() {
    std::lock_guard<std::mutex> lock(mutex_);
    return host_;
}

// Does not start a renderer: without a host it returns false and the message is dropped. The
// payload is browser id, name and argument list, the same shape that handleFrame checks for
// messages coming the other way.
bool BrowserImpl::SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) {
    if (target_process != PID_RENDERER || !message || !message->IsValid() || closed_) return false;
    std::shared_ptr<RendererHost> h = host();
    if (!h) return false;
    // Encoded here, so the sender may change its message as soon as this returns.
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    return h->sendPayload(
        encodeFrame(Kind::ProcessMessage, ArgsBuilder().add(id_).add(message->GetName()).add(args).list().get()));
}

void BrowserImpl::created(const CefString& url) {
    window_ = createBrowserWindow(windowInfo_);
    // The renderer for the first navigation counts as starting from here, so messages sent from
    // OnAfterCreated wait for it.
    if (!url.empty()) startRenderer();
    CefRefPtr<CefLifeSpanHandler> lifeSpan = client_ ? client_->GetLifeSpanHandler() : nullptr;
    if (lifeSpan) guardedCall("OnAfterCreated", [&] { lifeSpan->OnAfterCreated(this); });
    // The client may have closed the browser from within OnAfterCreated, so the flag is read again
    // before the first navigation.
    if (!url.empty() && !closed_) navigate(mainFrameId_, url, false, CefString());
}

// Creates a host, records it in the context and in this browser, and launches it. Outside a
// running engine it does nothing, and callers then find host() null.
void BrowserImpl::startRenderer() {
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (!ctx) return;
    CefRefPtr<BrowserImpl> self = this;
    auto onFrame = [](const std::shared_ptr<RendererHost>& host, Frame& frame) {
        // URL requests are not tied to a browser: the network takes them on TID_IO.
        if (isNetworkFrame(frame.kind)) {
            handleRendererNetworkFrame(host, frame);
            return;
        }
        // Every other frame is handled on TID_UI, in arrival order, by the browser it names.
        int browserId = frame.args->GetInt(0);
        // Applied at once rather than posted, so a new child is already listed when the tasks for
        // its later frames look it up. In the same way, a task still queued for a removed child
        // finds no frame and is dropped.
        if (frame.kind == Kind::FrameCreated || frame.kind == Kind::FrameRemoved) {
            std::shared_ptr<BrowserContext> c = browserContext();
            CefRefPtr<BrowserImpl> b = c ? c->findBrowser(browserId) : nullptr;
            if (b)
                b->handleFrameTree(host, frame);
            else
                log(LOGSEVERITY_WARNING, std::string("frame ") + kindName(frame.kind) + " for unknown browser " +
                                             std::to_string(browserId) + " dropped");
            return;
        }
        // These three begin with a request id, and the browser id is their second argument.
        if (frame.kind == Kind::Dialog || frame.kind == Kind::BeforeUnload || frame.kind == Kind::Quota)
            browserId = frame.args->GetInt(1);
        // The reference is good only during this call, so the task works on its own copy.
        Frame copy = frame;
        postFunction(TID_UI, [host, browserId, copy]() mutable {
            std::shared_ptr<BrowserContext> c = browserContext();
            CefRefPtr<BrowserImpl> b = c ? c->findBrowser(browserId) : nullptr;
            // The host must still be the browser's own. This drops what a replaced renderer left
            // in the queue, and also a frame that names a browser served by another host.
            if (!b || b->host() != host) {
                log(LOGSEVERITY_WARNING, std::string("frame ") + kindName(copy.kind) + " for unknown browser " +
                                             std::to_string(browserId) + " dropped");
                return;
            }
            b->handleFrame(host, copy);
        });
    };
    auto onExit = [self](const std::shared_ptr<RendererHost>& host, bool reportable, int status) {
        rendererNetworkGone(host.get());
        // The network side is told at once, but the browser's part is posted, so frames that were
        // queued earlier are handled before the exit is.
        postFunction(TID_UI, [self, host, reportable, status] { self->rendererGone(host, reportable, status); });
    };
    auto host = std::make_shared<RendererHost>(onFrame, onExit);
    {
        // The context's lock and the browser's lock are taken one after the other, not nested, so
        // no order between them arises here.
        std::lock_guard<std::mutex> lock(ctx->mutex);
        ctx->hosts.push_back(host);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        host_ = host;
    }
    // Sent before the launch and before startRenderer returns, so the renderer hears of the
    // browser ahead of the Navigate that sendToRenderer sends next.
    host->send(Kind::BrowserCreate, ArgsBuilder().add(id_).add(static_cast<double>(mainFrameId_)).list());
    host->launch();
}

// With `launch` a missing renderer is started first, as a navigation needs one. Other messages
// make no sense to a fresh renderer, so they are dropped and false is returned.
bool BrowserImpl::sendToRenderer(Kind kind, CefListValue* args, bool launch) {
    if (launch && !host() && !closed_) startRenderer();
    std::shared_ptr<RendererHost> h = host();
    return h && h->send(kind, args);
}

void BrowserImpl::navigate(int64 frameId, const CefString& url, bool isString, const CefString& html) {
    if (closed_ || closing_) return;
    // The number identifies this navigation in later messages. activeNav is not touched yet: it
    // changes when the renderer asks for the document or commits it.
    int navId = nextNav_++;
    sendToRenderer(Kind::Navigate,
                   ArgsBuilder()
                       .add(id_)
                       .add(static_cast<double>(frameId))
                       .add(navId)
                       .add(url)
                       .add(isString)
                       .add(html)
                       .add(static_cast<int>(NAVIGATION_OTHER))
                       .list(),
                   true);
}

void BrowserImpl::executeScript(int64 frameId, const CefString& code, const CefString& url, int line) {
    if (closed_) return;
    // No renderer is launched for this, as there would be no document to run the script in.
    sendToRenderer(Kind::ExecuteScript,
                   ArgsBuilder().add(id_).add(static_cast<double>(frameId)).add(code).add(url).add(line).list(),
                   false);
}

// The browser counts as loading while at least one frame has a navigation open, where an activeNav
// of 0 means none.
void BrowserImpl::updateLoading() {
    bool loading = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (mainFrame_) loading = mainFrame_->activeNav != 0;
        for (const auto& c : children_) loading = loading || c->activeNav != 0;
    }
    // Called after the lock is released, because it may reach the client, whose handler can call
    // GetFrame or GetMainFrame and take the same mutex again.
    setLoading(loading);
}

void BrowserImpl::setLoading(bool loading) {
    // Only changes are reported, so a second frame that starts loading causes no further call.
    if (loading_ == loading) return;
    loading_ = loading;
    CefRefPtr<CefLoadHandler> h = client_ ? client_->GetLoadHandler() : nullptr;
    // The third argument tells whether going back is possible. After the first main-frame commit
    // the count is 1 and it is false; when the second document has loaded the count is 2 and it is
    // true. Going forward is reported as impossible.
    if (h) guardedCall("OnLoadingStateChange", [&] { h->OnLoadingStateChange(this, loading, committed_ > 1, false); });
}

void BrowserImpl::failNavigation(int64 frameId, int navId, int error, const CefString& url) {
    CefRefPtr<BrowserFrame> frame = findFrame(frameId);
    // If navigation 5 has taken over the frame, a late failure of 4 must not end it or be
    // reported.
    if (!frame || navId != frame->activeNav) return;  // superseded, or the frame is gone
    // Cleared first, so that updateLoading no longer counts this frame and a LoadError for the
    // same navigation is ignored by handleFrame.
    frame->activeNav = 0;
    // The renderer hears first, so a navigation the handler starts is not taken for a newer one
    // superseding this.
    sendToRenderer(Kind::NavigateFailed, ArgsBuilder().add(navId).list(), false);
    updateLoading();
    CefRefPtr<CefLoadHandler> h = client_ ? client_->GetLoadHandler() : nullptr;
    if (h) {
        guardedCall("OnLoadError", [&] {
            h->OnLoadError(this, frame.get(), static_cast<ErrorCode>(error), CefString(), url);
        });
    }
}

// Runs on TID_UI once the renderer wants a document. The client may veto it, and otherwise the
// document is fetched on TID_IO. Success goes straight to the renderer, while failure comes back
// here through failNavigation.
void BrowserImpl::onDocumentRequest(const std::shared_ptr<RendererHost>& host, CefRefPtr<BrowserFrame> frame,
                                    int navId, const CefString& url) {
    // From here on, answers to an earlier navigation of this frame no longer match and are
    // dropped.
    frame->activeNav = navId;
    setLoading(true);
    CefRefPtr<CefRequest> request = makeRequest(url, true);
    CefRefPtr<CefRequestHandler> rh = client_ ? client_->GetRequestHandler() : nullptr;
    bool cancel = false;
    if (rh) guardedCall("OnBeforeBrowse", [&] { cancel = rh->OnBeforeBrowse(this, frame.get(), request, false); });
    int64 frameId = frame->GetIdentifier();
    if (cancel) {
        failNavigation(frameId, navId, ERR_ABORTED, url);
        return;
    }
    // A child frame's document is asked for from its parent's document.
    std::string referrer = frame->parent() ? frame->parent()->GetURL().ToString() : std::string();
    CefRefPtr<BrowserImpl> self = this;
    // The fetch may outlast the renderer. A weak pointer lets the host go, and a document that
    // arrives after that is discarded.
    std::weak_ptr<RendererHost> weakHost = host;
    postFunction(TID_IO, [self, frame, frameId, navId, url, referrer, weakHost] {
        loadFrameDocument(self.get(), frame.get(), url, referrer, [self, frameId, navId, url, weakHost](DocumentResult r) {
            if (r.error != 0) {
                int error = r.error;
                // The completion may run off TID_UI, while failNavigation changes frame state and
                // calls the client, so it is posted. The frame is passed by id and looked up
                // again, as it may be gone by then.
                postFunction(TID_UI,
                             [self, frameId, navId, error, url] { self->failNavigation(frameId, navId, error, url); });
                return;
            }
            if (auto h = weakHost.lock()) {
                // activeNav stays set: sending the document does not finish the navigation, which
                // ends with the renderer's LoadEnd or LoadError.
                h->send(Kind::Document, ArgsBuilder()
                                            .add(navId)
                                            .add(r.status)
                                            .add(CefString(r.contentType()))
                                            .add(CefBinaryValue::Create(r.body.data(), r.body.size()))
                                            .add(CefString(r.url))
                                            .list());
            }
        });
    });
}

// Turns one renderer frame into state changes and client calls on TID_UI. Where arguments are
// used, hasShape comes before the reads. A case that breaks out of the switch reaches the error
// log at the bottom, while one that is dealt with, or is merely stale, returns.
void BrowserImpl::handleFrame(const std::shared_ptr<RendererHost>& host, Frame& frame) {
    CefListValue* a = frame.args.get();
    CefRefPtr<CefLoadHandler> load = client_ ? client_->GetLoadHandler() : nullptr;
    CefRefPtr<CefDisplayHandler> display = client_ ? client_->GetDisplayHandler() : nullptr;
    switch (frame.kind) {
    case Kind::ProcessMessage:
        if (!hasShape(a, {VTYPE_INT, VTYPE_STRING, VTYPE_LIST})) break;
        if (client_) {
            // The argument list is copied out of the frame, so the message gets a tree of its own
            // that does not share nodes with the frame's arguments.
            CefRefPtr<CefProcessMessage> msg = receivedProcessMessage(a->GetString(1), a->GetList(2)->Copy());
            guardedCall("OnProcessMessageReceived",
                        [&] { client_->OnProcessMessageReceived(this, PID_RENDERER, msg); });
        }
        return;
    case Kind::DocumentRequest: {
        if (!hasShape(a, {VTYPE_INT, VTYPE_DOUBLE, VTYPE_INT, VTYPE_STRING})) break;
        CefRefPtr<BrowserFrame> target = frameFor(frame.kind, a);
        if (!target) {
            // The renderer still waits for an answer to the navigation.
            host->send(Kind::NavigateFailed, ArgsBuilder().add(a->GetInt(2)).list());
            return;
        }
        onDocumentRequest(host, target, a->GetInt(2), a->GetString(3));
        return;
    }
    case Kind::Committed: {
        if (!hasShape(a, {VTYPE_INT, VTYPE_DOUBLE, VTYPE_INT, VTYPE_STRING, VTYPE_INT})) break;
        CefRefPtr<BrowserFrame> target = frameFor(frame.kind, a);
        if (!target) return;
        CefString url = a->GetString(3);
        // Taken from the commit itself, so a navigation that came without a DocumentRequest is
        // tracked as well and its LoadEnd will match.
        target->activeNav = a->GetInt(2);
        // Set before the handlers run, so a client that calls GetURL from OnAddressChange or
        // OnLoadStart sees the new address.
        target->setUrl(url);
        setLoading(true);
        // Address, dialog state and the count behind going back belong to the page as a whole, so
        // a child frame's commit leaves them alone.
        if (target->IsMain()) {
            hasDocument_ = true;
            ++committed_;
            if (display) guardedCall("OnAddressChange", [&] { display->OnAddressChange(this, target.get(), url); });
            CefRefPtr<CefJSDialogHandler> js = client_ ? client_->GetJSDialogHandler() : nullptr;
            if (js) guardedCall("OnResetDialogState", [&] { js->OnResetDialogState(this); });
        }
        if (load) guardedCall("OnLoadStart", [&] { load->OnLoadStart(this, target.get()); });
        return;
    }
    case Kind::LoadEnd: {
        if (!hasShape(a, {VTYPE_INT, VTYPE_DOUBLE, VTYPE_INT, VTYPE_INT})) break;
        CefRefPtr<BrowserFrame> target = frameFor(frame.kind, a);
        if (!target || a->GetInt(2) != target->activeNav) return;
        // The navigation is closed before the client is called. OnLoadEnd therefore comes before
        // the loading state change, which follows only if no other frame is still loading.
        target->activeNav = 0;
        if (load) guardedCall("OnLoadEnd", [&] { load->OnLoadEnd(this, target.get(), a->GetInt(3)); });
        updateLoading();
        return;
    }
    case Kind::LoadError: {
        if (!hasShape(a, {VTYPE_INT, VTYPE_DOUBLE, VTYPE_INT, VTYPE_INT, VTYPE_STRING})) break;
        CefRefPtr<BrowserFrame> target = frameFor(frame.kind, a);
        // A navigation the renderer superseded before it committed (unless it already failed here).
        if (!target || a->GetInt(2) != target->activeNav) return;
        target->activeNav = 0;
        if (load) {
            guardedCall("OnLoadError", [&] {
                load->OnLoadError(this, target.get(), static_cast<ErrorCode>(a->GetInt(3)), CefString(),
                                  a->GetString(4));
            });
        }
        updateLoading();
        return;
    }
    case Kind::Console: {
        if (!hasShape(a, {VTYPE_INT, VTYPE_STRING, VTYPE_STRING, VTYPE_INT})) break;
        bool handled = false;
        if (display) {
            guardedCall("OnConsoleMessage", [&] {
                handled = display->OnConsoleMessage(this, a->GetString(1), a->GetString(2), a->GetInt(3));
            });
        }
        // A message that the client handled is kept out of the engine's log.
        if (!handled) {
            log(LOGSEVERITY_INFO, "CONSOLE(" + std::to_string(a->GetInt(3)) + ") \"" + a->GetString(1).ToString() +
                                      "\", source: " + a->GetString(2).ToString());
        }
        return;
    }
    case Kind::Title:
        if (!hasShape(a, {VTYPE_INT, VTYPE_STRING})) break;
        if (display) guardedCall("OnTitleChange", [&] { display->OnTitleChange(this, a->GetString(1)); });
        return;
    case Kind::Dialog:
        if (!hasShape(a, {VTYPE_INT, VTYPE_INT, VTYPE_INT, VTYPE_STRING, VTYPE_STRING, VTYPE_STRING})) break;
        onDialog(host, a);
        return;
    case Kind::BeforeUnload:
        if (!hasShape(a, {VTYPE_INT, VTYPE_INT, VTYPE_STRING, VTYPE_BOOL})) break;
        onBeforeUnload(host, a);
        return;
    case Kind::UnloadDone:
        if (!hasShape(a, {VTYPE_INT, VTYPE_BOOL})) break;
        // An answer nobody waits for is ignored, for instance when the close has already gone
        // ahead another way.
        if (!awaitingUnload_) return;
        awaitingUnload_ = false;
        // True lets the close go on with the force flag remembered from CloseBrowser. False means
        // the page stays, and clearing closing_ allows navigation and a later close again.
        if (a->GetBool(1))
            doClose(forceClosing_);
        else
            closing_ = false;
        return;
    case Kind::Popup:
        if (!hasShape(a, {VTYPE_INT, VTYPE_DOUBLE, VTYPE_STRING, VTYPE_STRING})) break;
        onPopup(a);
        return;
    case Kind::Quota:
        if (!hasShape(a, {VTYPE_INT, VTYPE_INT, VTYPE_STRING, VTYPE_DOUBLE})) break;
        onQuota(host, a);
        return;
    case Kind::BrowserDestroyed:
        // No shape check is needed, since no argument is read here. Without a pending destroy the
        // message has no effect.
        if (awaitingDestroyed_) finalClose();
        return;
    default: break;
    }
    log(LOGSEVERITY_ERROR, std::string("unexpected frame ") + kindName(frame.kind) + " from the renderer dropped");
}

// Shows a script dialog through the client or answers it in the engine's place. The arguments are
// request id, browser id, type and three strings.
void BrowserImpl::onDialog(const std::shared_ptr<RendererHost>& host, CefListValue* a) {
    int requestId = a->GetInt(0);
    int type = a->GetInt(2);
    // The number is checked before it is cast to the enum. A refused dialog is still answered, so
    // the request does not stay open.
    if (type < JSDIALOGTYPE_ALERT || type > JSDIALOGTYPE_PROMPT) {
        log(LOGSEVERITY_ERROR, "dialog of unknown type " + std::to_string(type) + " refused");
        host->send(Kind::DialogReply, ArgsBuilder().add(requestId).add(false).add("").list());
        return;
    }
    CefRefPtr<CefJSDialogHandler> h = client_ ? client_->GetJSDialogHandler() : nullptr;
    bool handled = false;
    bool suppress = false;
    CefRefPtr<JSDialogCallbackImpl> cb = new JSDialogCallbackImpl(host, requestId, this, true);
    if (h) {
        std::shared_ptr<BrowserContext> ctx = browserContext();
        CefString lang = ctx ? ctx->settings.locale : CefString();
        guardedCall("OnJSDialog", [&] {
            handled = h->OnJSDialog(this, a->GetString(3), lang, static_cast<JSDialogType>(type), a->GetString(4),
                                    a->GetString(5), cb.get(), suppress);
        });
    }
    // `suppress` wins over a handler that returned true, so the dialog is answered here in that
    // case too.
    if (!handled || suppress) {
        // The engine's answer: alert returns, confirm is false, prompt is null.
        CefRefPtr<JSDialogCallbackImpl> fallback = new JSDialogCallbackImpl(host, requestId, this, false);
        fallback->Continue(type == JSDIALOGTYPE_ALERT, CefString());
    }
}

void BrowserImpl::onBeforeUnload(const std::shared_ptr<RendererHost>& host, CefListValue* a) {
    int requestId = a->GetInt(0);
    CefRefPtr<CefJSDialogHandler> h = client_ ? client_->GetJSDialogHandler() : nullptr;
    bool handled = false;
    CefRefPtr<JSDialogCallbackImpl> cb = new JSDialogCallbackImpl(host, requestId, this, true);
    if (h) {
        guardedCall("OnBeforeUnloadDialog",
                    [&] { handled = h->OnBeforeUnloadDialog(this, a->GetString(2), a->GetBool(3), cb.get()); });
    }
    if (!handled) {
        CefRefPtr<JSDialogCallbackImpl> fallback = new JSDialogCallbackImpl(host, requestId, this, false);
        // Without a client dialog the answer is yes, so the page may be left.
        fallback->Continue(true, CefString());
    }
}

void BrowserImpl::onQuota(const std::shared_ptr<RendererHost>& host, CefListValue* a) {
    int requestId = a->GetInt(0);
    CefString origin = a->GetString(2);
    int64 size = static_cast<int64>(a->GetDouble(3));
    CefRefPtr<BrowserImpl> self = this;
    std::weak_ptr<RendererHost> weakHost = host;
    // The handler for quota requests is called on TID_IO, so the values are copied out of the
    // argument list first and the host is held weakly until the answer.
    postFunction(TID_IO, [self, weakHost, requestId, origin, size] {
        CefRefPtr<CefQuotaCallback> cb = new QuotaCallbackImpl(weakHost, requestId);
        CefRefPtr<CefClient> client = self->GetClient();
        CefRefPtr<CefRequestHandler> rh = client ? client->GetRequestHandler() : nullptr;
        bool handled = false;
        if (rh) guardedCall("OnQuotaRequest", [&] { handled = rh->OnQuotaRequest(self.get(), origin, size, cb); });
        // Without a handler, or when it returns false, the request is refused, so the renderer
        // gets its reply either way.
        if (!handled) cb->Cancel();
    });
}

// Asks the client about a popup, but opens none whatever it says: the answer only decides whether
// the refusal is logged.
void BrowserImpl::onPopup(CefListValue* a) {
    CefRefPtr<CefLifeSpanHandler> h = client_ ? client_->GetLifeSpanHandler() : nullptr;
    bool cancelled = false;
    if (h) {
        CefPopupFeatures features;
        CefWindowInfo windowInfo;
        // A copy, because the handler may replace the client it is given, and this browser must
        // keep its own. The features, window info and settings are likewise dropped after the
        // call.
        CefRefPtr<CefClient> client = client_;
        CefBrowserSettings settings;
        bool noJavascriptAccess = false;
        // The frame that opened it, or the main frame when that one is already gone.
        CefRefPtr<CefFrame> frame = GetFrame(static_cast<int64>(a->GetDouble(1)));
        if (!frame) frame = GetMainFrame();
        guardedCall("OnBeforePopup", [&] {
            cancelled = h->OnBeforePopup(this, frame, a->GetString(2), a->GetString(3), features, windowInfo, client,
                                         settings, &noJavascriptAccess);
        });
    }
    if (!cancelled) log(LOGSEVERITY_WARNING, "popup of " + a->GetString(2).ToString() + " refused: no popup browsers");
}

// Starts a close on TID_UI. An unforced close asks a living renderer first and goes on when
// UnloadDone arrives; a forced one, or one without a renderer, goes straight to doClose.
void BrowserImpl::CloseBrowser(bool force_close) {
    CefRefPtr<BrowserImpl> self = this;
    if (!CefCurrentlyOn(TID_UI)) {
        postFunction(TID_UI, [self, force_close] { self->CloseBrowser(force_close); });
        return;
    }
    if (closed_) return;
    // The second half of a deferred close: DoClose has already been asked, so it is not called
    // again.
    if (closeDeferred_ && force_close) {
        destroy();
        return;
    }
    if (closing_) return;
    closing_ = true;
    forceClosing_ = force_close;
    std::shared_ptr<RendererHost> h = host();
    if (!force_close && h && h->alive()) {
        // The close now rests until the renderer answers. If it dies instead, rendererGone sees
        // this flag and goes on with the close.
        awaitingUnload_ = true;
        h->send(Kind::Unload, ArgsBuilder().add(id_).list());
        return;
    }
    doClose(force_close);
}

void BrowserImpl::doClose(bool force) {
    CefRefPtr<CefLifeSpanHandler> h = client_ ? client_->GetLifeSpanHandler() : nullptr;
    bool clientCloses = false;
    if (h) guardedCall("DoClose", [&] { clientCloses = h->DoClose(this); });
    // A forced close goes on even if the client asked to close the window itself, so that it
    // cannot be held up forever.
    if (clientCloses && !force) {
        // The client closes its window itself and finishes with CloseBrowser(true).
        closeDeferred_ = true;
        closing_ = false;
        return;
    }
    destroy();
}

void BrowserImpl::destroy() {
    // Set before the window goes, so that a CloseBrowser called while it is being destroyed
    // returns at once.
    closed_ = true;
    closing_ = true;
    if (window_) destroyBrowserWindow(window_);
    std::shared_ptr<RendererHost> h = host();
    // With a living renderer the end waits for BrowserDestroyed, or for the renderer's exit. If
    // the send fails no answer can be expected, so the browser finishes right away.
    if (h && h->alive() && h->send(Kind::BrowserDestroy, ArgsBuilder().add(id_).list())) {
        awaitingDestroyed_ = true;
        return;
    }
    finalClose();
}

void BrowserImpl::finalClose() {
    awaitingDestroyed_ = false;
    CefRefPtr<CefLifeSpanHandler> h = client_ ? client_->GetLifeSpanHandler() : nullptr;
    // Called before release, so the client can still use the browser's frames inside
    // OnBeforeClose.
    if (h) guardedCall("OnBeforeClose", [&] { h->OnBeforeClose(this); });
    // Detaching the frames and erasing the map entry may drop the last other references. This one
    // keeps the object alive until the method ends, after the context's lock is released.
    CefRefPtr<BrowserImpl> keep = this;
    release();
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (ctx) {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        ctx->browsers.erase(id_);
    }
}

// Takes the frames out under the lock and detaches them outside it. This breaks the cycle between
// browser and frames, and frame lookups give nothing afterwards.
void BrowserImpl::release() {
    closed_ = true;
    CefRefPtr<BrowserFrame> frame;
    std::vector<CefRefPtr<BrowserFrame>> children;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        frame.swap(mainFrame_);
        children.swap(children_);
    }
    for (const auto& c : children) c->detach();
    if (frame) frame->detach();
}

// Cleans up after a renderer's exit on TID_UI: the host leaves the context, frames are replaced or
// detached, a close that waited for the renderer goes on, and the client may be told of the
// termination.
void BrowserImpl::rendererGone(const std::shared_ptr<RendererHost>& gone, bool reportable, int status) {
    gone->finish();
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (ctx) {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        auto& hosts = ctx->hosts;
        for (auto it = hosts.begin(); it != hosts.end(); ++it)
            if (*it == gone) {
                hosts.erase(it);
                break;
            }
    }
    CefRefPtr<BrowserFrame> oldFrame;
    std::vector<CefRefPtr<BrowserFrame>> oldChildren;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A newer renderer is already in place, so the frames and loading state belong to that one
        // and stay as they are.
        if (host_ != gone) return;
        host_.reset();
        // Child frames go with the renderer's documents.
        oldChildren.swap(children_);
        if (!closed_) {
            // Frames handed out so far belong to the dead renderer; the next navigation uses a new one.
            oldFrame = mainFrame_;
            mainFrame_ = new BrowserFrame(this, mainFrameId_);
            // The new main frame keeps the id and the address, so lookups by id go on working.
            // GetURL takes the frame's lock while mutex_ is held, so code holding a frame's lock
            // must not ask for the browser's.
            mainFrame_->setUrl(oldFrame->GetURL());
        }
    }
    for (const auto& c : oldChildren) c->detach();
    if (oldFrame) oldFrame->invalidate();
    // Whatever was loading went with the renderer, so the state is ended directly and no frame is
    // consulted.
    setLoading(false);
    // A dead renderer cannot object to the close, so its exit counts as consent. host_ is already
    // empty, and destroy therefore reaches finalClose without waiting.
    if (awaitingUnload_) {
        awaitingUnload_ = false;
        doClose(forceClosing_);
    } else if (awaitingDestroyed_) {
        finalClose();
        return;
    }
    // After a completed close nothing is reported. If DoClose deferred the close, the browser is
    // still open and the client does hear of the exit.
    if (reportable && !closed_) {
        CefRefPtr<CefRequestHandler> rh = client_ ? client_->GetRequestHandler() : nullptr;
        if (rh) {
            guardedCall("OnRenderProcessTerminated",
                        [&] { rh->OnRenderProcessTerminated(this, static_cast<TerminationStatus>(status)); });
        }
    }
}

void BrowserImpl::RunFileDialog(FileDialogMode mode, const CefString& title, const CefString& default_file_name,
                                const std::vector<CefString>& accept_types,
                                CefRefPtr<CefRunFileDialogCallback> callback) {
    CefRefPtr<BrowserImpl> self = this;
    if (!CefCurrentlyOn(TID_UI)) {
        // Captured by value, since the parameters are references that end with this call.
        postFunction(TID_UI, [=] { self->RunFileDialog(mode, title, default_file_name, accept_types, callback); });
        return;
    }
    CefRefPtr<FileDialogCallbackImpl> cb = new FileDialogCallbackImpl(this, callback);
    CefRefPtr<CefDialogHandler> h = client_ ? client_->GetDialogHandler() : nullptr;
    bool handled = false;
    if (h) {
        guardedCall("OnFileDialog",
                    [&] { handled = h->OnFileDialog(this, mode, title, default_file_name, accept_types, cb.get()); });
    }
    // The client has taken over and answers through the callback, now or later.
    if (handled) return;
    // The engine's own dialog answers what the tests scripted; without an answer it is cancelled.
    std::vector<CefString> answer;
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (ctx) {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        if (!ctx->fileDialogAnswers.empty()) {
            // Each scripted answer serves one dialog and is taken from the front, in the order the
            // tests set them.
            answer = ctx->fileDialogAnswers.front();
            ctx->fileDialogAnswers.erase(ctx->fileDialogAnswers.begin());
        }
    }
    cb->dismiss(answer);
}

// Returns true when the client refuses the drag. Without a handler it is accepted.
bool BrowserImpl::dragEnter(const std::vector<CefString>& names) {
    CefRefPtr<CefDragHandler> h = client_ ? client_->GetDragHandler() : nullptr;
    bool refused = false;
    CefRefPtr<CefDragData> data = new DragDataImpl(names);
    if (h) guardedCall("OnDragEnter", [&] { refused = h->OnDragEnter(this, data, DRAG_OPERATION_EVERY); });
    return refused;
}

// Plays a context menu through for the client: build the menu, let the client change it, send the
// chosen command, report the dismissal. A negative commandId stands for a menu closed without a
// choice.
void BrowserImpl::contextMenu(int commandId) {
    CefRefPtr<CefContextMenuHandler> h = client_ ? client_->GetContextMenuHandler() : nullptr;
    CefRefPtr<CefFrame> frame = GetMainFrame();
    CefRefPtr<CefContextMenuParams> params = new ContextMenuParamsImpl(frame ? frame->GetURL() : CefString());
    CefRefPtr<MenuModelImpl> model = new MenuModelImpl;
    model->AddItem(MENU_ID_BACK, "Back");
    model->AddItem(MENU_ID_FORWARD, "Forward");
    model->AddItem(MENU_ID_RELOAD, "Reload");
    if (h) guardedCall("OnBeforeContextMenu", [&] { h->OnBeforeContextMenu(this, frame, params, model.get()); });
    // Since it never appeared, neither a command nor a dismissal is reported.
    if (model->GetCount() == 0) return;  // an emptied menu is not shown
    if (commandId >= 0 && h) {
        guardedCall("OnContextMenuCommand",
                    [&] { h->OnContextMenuCommand(this, frame, params, commandId, 0); });
    }
    if (h) guardedCall("OnContextMenuDismissed", [&] { h->OnContextMenuDismissed(this, frame); });
}

}  // namespace cef_engine
