#include "cef/engine/renderer/RendererProcess.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "cef/engine/network/RendererUrlRequests.h"
#include "cef/engine/network/RequestImpl.h"
#include "cef/engine/renderer/RendererServices.h"
#include "cef/engine/runtime/ChildSettings.h"
#include "cef/engine/runtime/CommandLine.h"
#include "cef/engine/runtime/CustomSchemes.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/runtime/Tasks.h"
#include "cef/engine/runtime/ThreadRegistry.h"
#include "cef/engine/script/ScriptThread.h"
#include "cef/engine/values/ProcessMessageImpl.h"
#include "cef/engine/values/ValueImpl.h"

namespace cef_engine {
namespace {

std::atomic<RendererProcess*> g_current{nullptr};

// How long a renderer whose browser has gone may take to end by itself: its own shutdown runs in
// this time. The switch lets tests wait less.
constexpr int kDefaultOrphanGraceMs = 10000;
const char kOrphanGraceSwitch[] = "renderer-orphan-grace-ms";

// Ends the process `graceMs` after the browser went away unless it ended by itself first: a
// renderer whose main thread is blocked (a native call that never returns) must not outlive its
// browser. Runs on a thread of its own and touches nothing shared: by the time it acts, the
// process's statics may be going.
void endWhenOrphaned(int graceMs) {
    std::thread([graceMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(graceMs));
        static const char line[] = "renderer: the browser has gone and this process did not end; ending it\n";
        (void)::write(STDERR_FILENO, line, sizeof line - 1);
        ::_exit(1);
    }).detach();
}

}  // namespace

RendererProcess* RendererProcess::current() { return g_current.load(); }

int RendererProcess::run(CefRefPtr<CefApp> app) {
    CefRefPtr<CommandLineImpl> cmd = globalCommandLine();
    const CefSettings settings = childSettingsFrom(cmd.get());
    logOpen(settings.log_file.ToString(), settings.log_severity, "renderer");
    std::string fdText = cmd->GetSwitchValue("engine-channel-fd").ToString();
    int fd = fdText.empty() ? -1 : atoi(fdText.c_str());
    if (fd < 0) {
        log(LOGSEVERITY_ERROR, "renderer started without a channel to the browser");
        return 1;
    }
    const int grace = cmd->HasSwitch(kOrphanGraceSwitch)
                          ? std::max(0, atoi(cmd->GetSwitchValue(kOrphanGraceSwitch).ToString().c_str()))
                          : kDefaultOrphanGraceMs;
    RendererProcess process(app, fd, settings, grace);
    int code = process.runLoop();
    log(LOGSEVERITY_INFO, "renderer exiting with code " + std::to_string(code));
    logClose();
    return code;
}

RendererProcess::RendererProcess(CefRefPtr<CefApp> app, int channelFd, const CefSettings& settings, int orphanGraceMs)
    : app_(app),
      settings_(settings),
      orphanGraceMs_(orphanGraceMs),
      queue_(std::make_shared<TaskQueue>(TID_RENDERER)),
      channel_(new Channel(channelFd, "browser")) {}

RendererProcess::~RendererProcess() {}

int RendererProcess::runLoop() {
    g_current.store(this);
    queue_->setOwner(std::this_thread::get_id());
    registerQueue(TID_RENDERER, queue_);
    installScriptThread();
    queue_->setTurnHook(deleteCollectedObjects);
    CefRefPtr<CommandLineImpl> cmd = globalCommandLine();
    setUncaughtStackSize(settings_.uncaught_exception_stack_size);

    if (app_) {
        guardedCall("OnBeforeCommandLineProcessing", [&] { app_->OnBeforeCommandLineProcessing("renderer", cmd.get()); });
        setGlobalCommandLineReadOnly(true);
        guardedCall("OnRegisterCustomSchemes", [&] {
            registerCustomSchemes([&](CefRefPtr<CefSchemeRegistrar> r) { app_->OnRegisterCustomSchemes(r); });
        });
        guardedCall("GetRenderProcessHandler", [&] { handler_ = app_->GetRenderProcessHandler(); });
    }
    setGlobalCommandLineReadOnly(true);

    channel_->start([this](wire::Frame& f) { onFrameFromBrowser(f); }, [this] { onBrowserGone(); });
    queue_->run();

    // The browser went away or told us to exit: browsers first, then queued work, then the channel.
    while (!browsers_.empty()) destroyBrowser(browsers_.begin()->second);
    rendererRequestsEnded();
    registerQueue(TID_RENDERER, nullptr);
    queue_->close();
    quotaWaits_.clear();
    queue_->releasePending();
    page_ = nullptr;
    removeScriptThread();
    channel_->close();
    channel_.reset();
    handler_ = nullptr;
    app_ = nullptr;
    g_current.store(nullptr);
    return 0;
}

std::shared_ptr<PageHooks> RendererProcess::page() {
    if (!page_) page_ = makePageHooks();
    return page_;
}

// --- talking to the browser ---------------------------------------------------------------------

bool RendererProcess::sendPayload(const std::string& payload) { return channel_ && channel_->sendPayload(payload); }

int RendererProcess::newRequestId() {
    std::lock_guard<std::mutex> lock(mutex_);
    return nextRequest_++;
}

bool RendererProcess::askPayload(const std::string& payload, int requestId, CefString* text) {
    Waiter waiter;
    std::unique_lock<std::mutex> lock(mutex_);
    if (channelClosed_) return false;
    waiters_[requestId] = &waiter;
    lock.unlock();
    sendPayload(payload);
    lock.lock();
    answered_.wait(lock, [&] { return waiter.done || channelClosed_; });
    waiters_.erase(requestId);
    if (text) *text = waiter.text;
    return waiter.done && waiter.success;
}

void RendererProcess::onFrameFromBrowser(wire::Frame& frame) {
    if (frame.kind == wire::Kind::Answer) {
        wire::Answer answer;
        if (!wire::decodeMessage(frame, answer)) {
            log(LOGSEVERITY_ERROR, "malformed answer from the browser dropped");
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = waiters_.find(answer.requestId);
        if (it == waiters_.end()) return;
        it->second->done = true;
        it->second->success = answer.success;
        it->second->text = answer.text;
        answered_.notify_all();
        return;
    }
    if (rendererRequestFrame(frame)) return;
    wire::Frame copy = frame;
    postFunction(TID_RENDERER, [this, copy] { handleFrame(copy); });
}

void RendererProcess::onBrowserGone() {
    // Asked first: what follows needs the renderer thread, which may never come back.
    endWhenOrphaned(orphanGraceMs_);
    rendererRequestsEnded();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        channelClosed_ = true;
        answered_.notify_all();
    }
    queue_->quit();
}

// --- what the browser sends ---------------------------------------------------------------------

void RendererProcess::handleFrame(const wire::Frame& frame) {
    wire::Init init;
    wire::BrowserCreate browserCreate;
    wire::BrowserDestroy browserDestroy;
    wire::Navigate navigate;
    wire::Document document;
    wire::NavigateFailed navigateFailed;
    wire::QuotaAnswer quotaAnswer;
    wire::ExecuteScript executeScript;
    wire::Unload unload;
    wire::Exit exit;
    wire::TestCrash testCrash;
    wire::TestExit testExit;
    wire::TestLink testLink;
    wire::ProcessMessage message;
    if (wire::decodeMessage(frame, init)) {
        onInit(init);
    } else if (wire::decodeMessage(frame, browserCreate)) {
        onBrowserCreate(browserCreate);
    } else if (wire::decodeMessage(frame, browserDestroy)) {
        onBrowserDestroy(browserDestroy);
    } else if (wire::decodeMessage(frame, navigate)) {
        if (RendererFrame* f = frameOf(navigate.browserId, navigate.frameId, frame.kind)) {
            startNavigation(f, navigate.navId, navigate.url, navigate.isString, navigate.html, navigate.navigationType);
        }
    } else if (wire::decodeMessage(frame, document)) {
        onDocument(document);
    } else if (wire::decodeMessage(frame, navigateFailed)) {
        onNavigateFailed(navigateFailed);
    } else if (wire::decodeMessage(frame, quotaAnswer)) {
        onQuotaAnswer(quotaAnswer);
    } else if (wire::decodeMessage(frame, executeScript)) {
        if (RendererFrame* f = frameOf(executeScript.browserId, executeScript.frameId, frame.kind))
            f->ExecuteJavaScript(executeScript.code, executeScript.url, executeScript.line);
    } else if (wire::decodeMessage(frame, unload)) {
        onUnload(unload);
    } else if (wire::decodeMessage(frame, exit)) {
        queue_->quit();
    } else if (wire::decodeMessage(frame, testCrash)) {
        // The default action, so no sanitizer or crash handler turns the crash into an exit code.
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    } else if (wire::decodeMessage(frame, testExit)) {
        fflush(nullptr);
        _exit(testExit.code);
    } else if (wire::decodeMessage(frame, testLink)) {
        onTestLink(testLink);
    } else if (wire::decodeMessage(frame, message)) {
        onProcessMessage(message);
    } else {
        log(LOGSEVERITY_ERROR, std::string("unexpected or malformed frame ") + wire::kindName(frame.kind) +
                                   " from the browser dropped");
    }
}

void RendererProcess::onInit(const wire::Init& m) {
    CefRefPtr<CefListValue> extra = receivedList(listData(m.extraInfo.get()));
    if (handler_) {
        guardedCall("OnRenderThreadCreated", [&] { handler_->OnRenderThreadCreated(extra); });
        guardedCall("OnWebKitInitialized", [&] { handler_->OnWebKitInitialized(); });
    }
}

void RendererProcess::onBrowserCreate(const wire::BrowserCreate& m) {
    if (findBrowser(m.browserId)) {
        log(LOGSEVERITY_ERROR, "browser " + std::to_string(m.browserId) + " created twice; dropped");
        return;
    }
    CefRefPtr<RendererBrowser> browser = new RendererBrowser(m.browserId, m.mainFrameId);
    browsers_[m.browserId] = browser;
    if (handler_) guardedCall("OnBrowserCreated", [&] { handler_->OnBrowserCreated(browser.get()); });
}

void RendererProcess::onBrowserDestroy(const wire::BrowserDestroy& m) {
    CefRefPtr<RendererBrowser> browser = findBrowser(m.browserId);
    if (!browser) {
        log(LOGSEVERITY_ERROR, "destroy of unknown browser " + std::to_string(m.browserId) + " dropped");
        return;
    }
    destroyBrowser(browser);
    send(wire::BrowserDestroyed{m.browserId});
    // One renderer serves one browser: with its last browser gone it exits normally.
    if (browsers_.empty()) queue_->quit();
}

void RendererProcess::onDocument(const wire::Document& m) {
    RendererFrame* f = frameAwaiting(m.navId);
    if (!f) return;  // a navigation that was superseded meanwhile, or of a frame gone since
    // The URL the document came from, after redirects.
    CefString url = m.url.empty() ? f->pendingUrl : m.url;
    commit(f, m.navId, url, m.status, m.contentType.ToString(), m.body);
}

void RendererProcess::onNavigateFailed(const wire::NavigateFailed& m) {
    if (RendererFrame* f = frameAwaiting(m.navId)) {
        f->pendingNav = 0;
        f->settle();
    }
}

void RendererProcess::onQuotaAnswer(const wire::QuotaAnswer& m) {
    auto it = quotaWaits_.find(m.requestId);
    if (it == quotaWaits_.end()) {
        log(LOGSEVERITY_ERROR, "quota answer to no question dropped");
        return;
    }
    std::function<void(bool)> done = std::move(it->second);
    quotaWaits_.erase(it);
    bool granted = m.granted;
    guardedCall("quota answer", [&] { done(granted); });
}

void RendererProcess::onUnload(const wire::Unload& m) {
    CefRefPtr<RendererBrowser> browser = findBrowser(m.browserId);
    if (!browser || !browser->frame()) {
        log(LOGSEVERITY_ERROR, "unload of unknown browser " + std::to_string(m.browserId) + " dropped");
        return;
    }
    bool proceed = leavePage(browser->frame(), false);
    send(wire::UnloadDone{m.browserId, proceed});
}

void RendererProcess::onTestLink(const wire::TestLink& m) {
    CefRefPtr<RendererBrowser> browser = findBrowser(m.browserId);
    if (!browser || !browser->frame()) return;
    std::string target = m.target.ToString();
    if (!target.empty() && target != "_self" && target != "_top" && target != "_parent")
        rendererOpenWindow(browser->frame(), m.url, m.target);
    else
        navigate(browser->frame(), m.url, NAVIGATION_LINK_CLICKED);
}

void RendererProcess::onProcessMessage(const wire::ProcessMessage& m) {
    CefRefPtr<RendererBrowser> browser = findBrowser(m.browserId);
    if (!browser) {
        log(LOGSEVERITY_WARNING, "process message for unknown browser " + std::to_string(m.browserId) + " dropped");
        return;
    }
    CefRefPtr<CefProcessMessage> msg = receivedProcessMessage(m.name, m.args);
    if (handler_) {
        guardedCall("OnProcessMessageReceived", [&] { handler_->OnProcessMessageReceived(browser.get(), PID_BROWSER, msg); });
    }
}

// --- navigation ---------------------------------------------------------------------------------

void RendererProcess::navigate(RendererFrame* frame, const CefString& url, NavigationType type) {
    if (!frame || !frame->IsValid() || !CefCurrentlyOn(TID_RENDERER)) return;
    startNavigation(frame, nextNav_++, url, false, CefString(), type);
}

void RendererProcess::loadString(RendererFrame* frame, const CefString& html, const CefString& url) {
    if (!frame || !frame->IsValid() || !CefCurrentlyOn(TID_RENDERER)) return;
    startNavigation(frame, nextNav_++, url, true, html, NAVIGATION_OTHER);
}

void RendererProcess::loadChildFrame(RendererFrame* frame, const CefString& url, std::function<void()> settled) {
    if (!frame || !frame->IsValid() || frame->IsMain() || !CefCurrentlyOn(TID_RENDERER)) {
        if (settled) settled();
        return;
    }
    frame->settled = std::move(settled);
    startNavigation(frame, nextNav_++, url, false, CefString(), NAVIGATION_OTHER);
}

void RendererProcess::executeScript(RendererFrame* frame, const CefString& code, const CefString& url, int line) {
    if (!frame || !frame->IsValid() || !CefCurrentlyOn(TID_RENDERER)) return;
    std::shared_ptr<PageHooks> hooks = page();
    guardedCall("ExecuteJavaScript", [&] { hooks->executeScript(frame, code, url, line); });
}

void RendererProcess::requestQuota(RendererFrame* frame, int64 size, std::function<void(bool)> done) {
    int req = newRequestId();
    quotaWaits_[req] = std::move(done);
    send(wire::Quota{frame->browser()->GetIdentifier(), req, frame->GetURL(), size});
}

void RendererProcess::startNavigation(RendererFrame* frame, int navId, const CefString& url, bool isString,
                                      const CefString& html, NavigationType type) {
    RendererBrowser* browser = frame->browser();
    if (!browser) return;
    CefRefPtr<CefRequest> request = makeRequest(url, true);
    bool cancel = false;
    if (handler_) {
        guardedCall("OnBeforeNavigation",
                    [&] { cancel = handler_->OnBeforeNavigation(browser, frame, request, type, false); });
    }
    if (cancel) {
        log(LOGSEVERITY_INFO, "navigation to " + url.ToString() + " cancelled by the render process handler");
        if (frame->pendingNav == 0) frame->settle();
        return;
    }
    // Only the navigated frame's document is left: a child frame's navigation keeps its parent.
    if (frame->documentSeq > 0 && !leavePage(frame, type == NAVIGATION_RELOAD)) {
        log(LOGSEVERITY_INFO, "navigation to " + url.ToString() + " cancelled by the page's beforeunload");
        return;
    }
    int browserId = browser->GetIdentifier();
    int64 frameId = frame->GetIdentifier();
    if (frame->pendingNav != 0) {
        send(wire::LoadError{browserId, frameId, frame->pendingNav, ERR_ABORTED, frame->pendingUrl});
        frame->pendingNav = 0;
    }
    if (isString) {
        commit(frame, navId, url, 200, "text/html", html.ToString());
        return;
    }
    frame->pendingNav = navId;
    frame->pendingUrl = url;
    send(wire::DocumentRequest{browserId, frameId, navId, url});
}

void RendererProcess::commit(RendererFrame* frame, int navId, const CefString& url, int status,
                             const std::string& contentType, const std::string& body) {
    RendererBrowser* browser = frame->browser();
    frame->pendingNav = 0;
    frame->setUrl(url);
    int seq = ++frame->documentSeq;
    browser->setHasDocument();
    std::shared_ptr<PageHooks> hooks = page();
    guardedCall("document commit", [&] { hooks->documentCommitted(frame); });
    int browserId = browser->GetIdentifier();
    int64 frameId = frame->GetIdentifier();
    send(wire::Committed{browserId, frameId, navId, url, status});
    CefRefPtr<RendererFrame> keep = frame;
    auto loaded = [this, keep, seq, browserId, frameId, navId, status] {
        postFunction(TID_RENDERER, [this, keep, seq, browserId, frameId, navId, status] {
            if (keep->documentSeq != seq || !keep->IsValid()) return;
            send(wire::LoadEnd{browserId, frameId, navId, status});
            keep->settle();
        });
    };
    guardedCall("document run", [&] { hooks->runDocument(frame, contentType, body, loaded); });
}

bool RendererProcess::leavePage(RendererFrame* frame, bool isReload) {
    RendererBrowser* browser = frame->browser();
    std::shared_ptr<PageHooks> hooks = page();
    CefString message = frame->beforeUnloadMessage;
    if (message.empty()) guardedCall("beforeunload", [&] { message = hooks->beforeUnloadMessage(frame); });
    bool proceed = true;
    if (!message.empty()) {
        int req = newRequestId();
        proceed = ask(wire::BeforeUnload{browser->GetIdentifier(), req, message, isReload}, req, nullptr);
    }
    if (proceed) guardedCall("unload", [&] { hooks->unload(frame); });
    return proceed;
}

void RendererProcess::destroyBrowser(CefRefPtr<RendererBrowser> browser) {
    if (browser->destroyed()) return;
    std::shared_ptr<PageHooks> hooks = page();
    guardedCall("browser release", [&] { hooks->browserDestroyed(browser.get()); });
    if (handler_) guardedCall("OnBrowserDestroyed", [&] { handler_->OnBrowserDestroyed(browser.get()); });
    browser->destroy();
    browsers_.erase(browser->GetIdentifier());
}

CefRefPtr<RendererBrowser> RendererProcess::findBrowser(int id) {
    auto it = browsers_.find(id);
    return it == browsers_.end() ? nullptr : it->second;
}

RendererFrame* RendererProcess::frameOf(int browserId, int64 frameId, wire::Kind kind) {
    CefRefPtr<RendererBrowser> browser = findBrowser(browserId);
    if (!browser || !browser->frame()) {
        log(LOGSEVERITY_ERROR, std::string(wire::kindName(kind)) + " for unknown browser " + std::to_string(browserId) +
                                   " dropped");
        return nullptr;
    }
    for (RendererFrame* f : browser->frames())
        if (f->GetIdentifier() == frameId) return f;
    log(LOGSEVERITY_WARNING, std::string(wire::kindName(kind)) + " for unknown frame " + std::to_string(frameId) +
                                 " dropped");
    return nullptr;
}

RendererFrame* RendererProcess::frameAwaiting(int navId) {
    for (auto& b : browsers_)
        for (RendererFrame* f : b.second->frames())
            if (f->pendingNav == navId) return f;
    return nullptr;
}

}  // namespace cef_engine
