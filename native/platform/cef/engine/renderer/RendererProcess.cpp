/*
 * Runs the renderer role inside WebKit's web process, between the application's render-process
 * handler and the browser process. start builds the single instance, makes the application's
 * start-up calls and gives ExtensionEntry the callbacks for frames, page signals and the channel's
 * end. The reader thread deals at once with URL request frames, answers to asks and marks; it
 * posts the rest to TID_RENDERER, where handleFrame sorts them. The browser maps belong to
 * TID_RENDERER alone, while mutex_ guards what the reader thread shares with threads blocked in
 * browserOfPage or askPayload.
 */
#include "cef/engine/renderer/RendererProcess.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>

#include "cef/engine/renderer/RendererUrlRequests.h"
#include "cef/engine/runtime/ChildSettings.h"
#include "cef/engine/runtime/CommandLine.h"
#include "cef/engine/runtime/CustomSchemes.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/runtime/Tasks.h"
#include "cef/engine/runtime/ThreadRegistry.h"
#include "cef/engine/script/ScriptThread.h"
#include "cef/engine/values/ProcessMessageImpl.h"
#include "cef/engine/renderer/ExtensionEntry.h"
#include "cef/engine/renderer/PageGlue.h"

namespace cef_engine {
namespace {

// Set once on TID_RENDERER; never freed (the web process ends with _exit).
std::atomic<RendererProcess*> g_current{nullptr};

// How long a web process whose browser has gone may take to end by itself, in milliseconds
// (tests wait less).
const char kOrphanGraceSwitch[] = "renderer-orphan-grace-ms";

}  // namespace

RendererProcess* RendererProcess::current() { return g_current.load(); }

// The order of the steps matters: the settings come from the command line before the log opens
// with them, the instance is published before any application callback runs, and the page
// callbacks are handed over last.
int RendererProcess::start(CefRefPtr<CefApp> app) {
    ExtensionEntry* entry = ExtensionEntry::current();
    if (!entry || !CefCurrentlyOn(TID_RENDERER)) {
        log(LOGSEVERITY_ERROR, "the renderer role runs only in WebKit's web process, entered by its module");
        return 1;
    }
    if (current()) {
        log(LOGSEVERITY_ERROR, "the renderer role was entered twice");
        return 1;
    }
    CefRefPtr<CommandLineImpl> cmd = globalCommandLine();
    const CefSettings settings = childSettingsFrom(cmd.get());
    logOpen(settings.log_file.ToString(), settings.log_severity, "renderer", false);
    // atoi gives 0 for text that is no number and max lifts a negative value to 0: "250" sets 250
    // ms, "-5" and "abc" set 0. Without the switch the entry keeps the grace it has.
    if (cmd->HasSwitch(kOrphanGraceSwitch))
        entry->setOrphanGrace(std::chrono::milliseconds(
            std::max(0, atoi(cmd->GetSwitchValue(kOrphanGraceSwitch).ToString().c_str()))));
    RendererProcess* process = new RendererProcess(app, settings);
    // Published before the application's callbacks below, since code they run may ask for
    // current().
    g_current.store(process);

    installScriptThread();
    if (std::shared_ptr<TaskQueue> queue = findQueue(TID_RENDERER)) queue->setTurnHook(deleteCollectedObjects);
    setUncaughtStackSize(settings.uncaught_exception_stack_size);
    if (app) {
        // The settings were read from cmd above, so a switch the application changes here no
        // longer reaches settings_ or the log.
        guardedCall("OnBeforeCommandLineProcessing", [&] { app->OnBeforeCommandLineProcessing("renderer", cmd.get()); });
        setGlobalCommandLineReadOnly(true);
        guardedCall("OnRegisterCustomSchemes", [&] {
            registerCustomSchemes([&](CefRefPtr<CefSchemeRegistrar> r) { app->OnRegisterCustomSchemes(r); });
        });
        guardedCall("GetRenderProcessHandler", [&] { process->handler_ = app->GetRenderProcessHandler(); });
    }
    // Needed again for a null app, which skips the block above.
    setGlobalCommandLineReadOnly(true);
    if (CefRefPtr<CefRenderProcessHandler> handler = process->handler_) {
        CefRefPtr<CefListValue> extra = entry->extraInfo();
        guardedCall("OnRenderThreadCreated", [&] { handler->OnRenderThreadCreated(extra); });
        guardedCall("OnWebKitInitialized", [&] { handler->OnWebKitInitialized(); });
    }

    ExtensionEntry::Role role;
    // The callbacks may hold the bare pointer because the instance is never deleted.
    role.onFrame = [process](wire::Frame& frame) { process->onFrameFromBrowser(frame); };
    role.channelClosed = [process] { process->onChannelClosed(); };
    role.pageCreated = [](WebKitWebPage* page) { PageGlue::pageCreated(page); };
    role.windowObjectCleared = [](WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame) {
        PageGlue::windowObjectCleared(page, frame);
    };
    role.browserGone = [process] { process->end(); };
    // Handed over last, so no frame or page signal reaches the role before OnWebKitInitialized has
    // returned.
    entry->setRole(std::move(role));
    return 0;
}

RendererProcess::RendererProcess(CefRefPtr<CefApp> app, const CefSettings& settings)
    : app_(app), settings_(settings) {}

bool RendererProcess::sendPayload(const std::string& payload) {
    ExtensionEntry* entry = ExtensionEntry::current();
    return entry && entry->sendPayload(payload);
}

int RendererProcess::newAskId() {
    std::lock_guard<std::mutex> lock(mutex_);
    return nextAsk_++;
}

// Puts an empty slot for askId into asks_, sends, and sleeps until answerAsk fills the slot, the
// channel closes or the deadline passes. A closed channel, or an id that is already waiting, gives
// nothing at once and sends nothing.
std::optional<wire::Frame> RendererProcess::askPayload(int askId, const std::string& payload,
                                                       std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (channelClosed_ || asks_.count(askId)) return std::nullopt;
    // The slot must exist before the send: the answer can reach the reader thread before
    // sendPayload returns, and answerAsk drops an answer without a slot.
    asks_[askId];
    // Unlocked during the send, so the reader thread can take mutex_ to deliver answers meanwhile.
    lock.unlock();
    const bool sent = sendPayload(payload);
    lock.lock();
    // The condition is tested before the first sleep, so an answer that came during the send is
    // not missed. A failed send skips the wait.
    if (sent) answered_.wait_for(lock, deadline, [&] { return asks_[askId].has_value() || channelClosed_; });
    // Taken however the wait ended, so an answer already in the slot counts even if the channel
    // has closed since. Once the slot is erased, a later answer finds no waiter.
    std::optional<wire::Frame> answer = std::move(asks_[askId]);
    asks_.erase(askId);
    if (!answer && sent && !channelClosed_)
        log(LOGSEVERITY_ERROR, "the browser did not answer ask " + std::to_string(askId) + " in time");
    return answer;
}

bool RendererProcess::answerAsk(const wire::Frame& frame) {
    int askId = 0;
    wire::ResourceVerdict verdict;
    wire::AskEcho echo;
    if (wire::decodeMessage(frame, verdict))
        askId = verdict.askId;
    else if (wire::decodeMessage(frame, echo))
        askId = echo.askId;
    else
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = asks_.find(askId);
    // A filled slot means a second answer to the same ask; the first one stays for the waiter.
    if (it == asks_.end() || it->second) {
        log(LOGSEVERITY_WARNING, std::string(wire::kindName(frame.kind)) + " for no waiting ask dropped");
        return true;
    }
    it->second = frame;
    // All waiters share answered_, so all are woken and each looks at its own slot; waking just
    // one could pick the wrong thread.
    answered_.notify_all();
    return true;
}

// --- browsers -----------------------------------------------------------------------------------

CefRefPtr<RendererBrowser> RendererProcess::browserOfPage(int64 pageId, bool wait) {
    auto it = byPage_.find(pageId);
    if (it != byPage_.end()) return it->second;
    // A page whose browser was destroyed skips the wait, but adopt still picks up a new
    // BrowserCreate noted for it.
    if (wait && !pagesDone_.count(pageId)) {
        std::unique_lock<std::mutex> lock(mutex_);
        // This thread is the one that would run the posted handleFrame, so it waits for the note
        // the reader thread leaves in pending_. However the wait ends, adopt then looks there and
        // gives null if nothing was noted.
        created_.wait_for(lock, kAttachDeadline, [&] { return pending_.count(pageId) || channelClosed_; });
    }
    return adopt(pageId);
}

// Called by a page that needs its browser and by the posted BrowserCreate. Whichever is first
// takes the entry out of pending_; the other finds none and gets null, so one note makes no more
// than one browser.
CefRefPtr<RendererBrowser> RendererProcess::adopt(int64 pageId) {
    wire::BrowserCreate m;
    {
        // The lock covers only the copy: OnBrowserCreated may lead to an ask, which locks the same
        // mutex_ and would deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = pending_.find(pageId);
        if (it == pending_.end()) return nullptr;
        m = it->second;
        pending_.erase(it);
    }
    // If browser 3 belongs to page 7, a create of browser 4 for page 7 returns browser 3, and a
    // create of browser 3 for page 8 returns null.
    if (findBrowser(m.browserId) || byPage_.count(pageId)) {
        log(LOGSEVERITY_ERROR, "browser " + std::to_string(m.browserId) + " created twice; dropped");
        return byPage_.count(pageId) ? byPage_[pageId] : nullptr;
    }
    if (!PageGlue::hasPage(pageId)) {
        log(LOGSEVERITY_WARNING, "browser " + std::to_string(m.browserId) + " for a page this process does not have");
        return nullptr;
    }
    CefRefPtr<RendererBrowser> browser = new RendererBrowser(m.browserId, m.mainFrameId, pageId);
    // Entered in both maps before the callback, so lookups made from OnBrowserCreated find the
    // browser.
    browsers_[m.browserId] = browser;
    byPage_[pageId] = browser;
    pagesDone_.erase(pageId);
    if (handler_) guardedCall("OnBrowserCreated", [&] { handler_->OnBrowserCreated(browser.get()); });
    return browser;
}

CefRefPtr<RendererBrowser> RendererProcess::findBrowser(int id) {
    auto it = browsers_.find(id);
    return it == browsers_.end() ? nullptr : it->second;
}

// A null or already destroyed browser is ignored, so OnBrowserDestroyed does not run twice for one
// browser.
void RendererProcess::destroyBrowser(CefRefPtr<RendererBrowser> browser) {
    if (!browser || browser->destroyed()) return;
    browsers_.erase(browser->GetIdentifier());
    byPage_.erase(browser->pageId());
    // Remembered only while the page lives, so browserOfPage does not hold the thread up to
    // kAttachDeadline for a browser that has already gone.
    if (PageGlue::hasPage(browser->pageId())) pagesDone_.insert(browser->pageId());
    browser->destroy();
    if (handler_) guardedCall("OnBrowserDestroyed", [&] { handler_->OnBrowserDestroyed(browser.get()); });
}

// --- what the browser sends ---------------------------------------------------------------------

void RendererProcess::onFrameFromBrowser(wire::Frame& frame) {
    // Answers are taken here on the reader thread: the thread that asked may be TID_RENDERER
    // itself, which runs no posted task while it waits.
    if (rendererRequestFrame(frame) || answerAsk(frame)) return;
    // Straight back from here: whatever this process sent before is ahead of it on the channel.
    wire::Mark mark;
    if (wire::decodeMessage(frame, mark)) {
        send(mark);
        return;
    }
    wire::BrowserCreate create;
    if (wire::decodeMessage(frame, create)) {
        // Noted here as well: the page's thread may be waiting for it, with its tasks held up.
        std::lock_guard<std::mutex> lock(mutex_);
        pending_[create.pageId] = create;
        created_.notify_all();
    }
    // The task runs after this call has returned, so it needs its own copy of the caller's frame.
    wire::Frame copy = frame;
    postFunction(TID_RENDERER, [this, copy] { handleFrame(copy); });
}

void RendererProcess::onChannelClosed() {
    rendererRequestsEnded();
    // The flag is set under the lock so that a waiter between its test and its sleep cannot miss
    // the wake-up. Both conditions are notified because either wait ends on channelClosed_.
    std::lock_guard<std::mutex> lock(mutex_);
    channelClosed_ = true;
    created_.notify_all();
    answered_.notify_all();
}

void RendererProcess::handleFrame(const wire::Frame& frame) {
    wire::BrowserCreate browserCreate;
    wire::BrowserDestroy browserDestroy;
    wire::ProcessMessage message;
    wire::BeforeNavigation beforeNavigation;
    wire::ExecuteScript script;
    wire::Exit exit;
    wire::TestCrash testCrash;
    wire::TestExit testExit;
    wire::Liveness liveness;
    if (wire::decodeMessage(frame, liveness)) {
        // From the main thread's loop, whose turning is what the browser asks about.
        send(liveness);
    } else if (wire::decodeMessage(frame, browserCreate)) {
        // Made already when a page waited for it.
        adopt(browserCreate.pageId);
    } else if (wire::decodeMessage(frame, browserDestroy)) {
        onBrowserDestroy(browserDestroy);
    } else if (wire::decodeMessage(frame, message)) {
        onProcessMessage(message);
    } else if (wire::decodeMessage(frame, beforeNavigation)) {
        onBeforeNavigation(beforeNavigation);
    } else if (wire::decodeMessage(frame, script)) {
        onExecuteScript(script);
    } else if (wire::decodeMessage(frame, exit)) {
        ExtensionEntry::current()->end();
    } else if (wire::decodeMessage(frame, testCrash)) {
        // The default action, so no sanitizer or crash handler turns the crash into an exit code.
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    } else if (wire::decodeMessage(frame, testExit)) {
        // As a program's own exit would end the process.
        fflush(nullptr);
        std::exit(testExit.code);
    } else {
        log(LOGSEVERITY_ERROR, std::string("unexpected or malformed frame ") + wire::kindName(frame.kind) +
                                   " from the browser dropped");
    }
}

void RendererProcess::onBrowserDestroy(const wire::BrowserDestroy& m) {
    // Its page may have gone first (WebKit's own message about the view can overtake this one):
    // the browser is ended here either way, and the browser's close goes on.
    if (CefRefPtr<RendererBrowser> browser = findBrowser(m.browserId)) destroyBrowser(browser);
    send(wire::BrowserDestroyed{m.browserId});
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

void RendererProcess::onBeforeNavigation(const wire::BeforeNavigation& m) {
    bool cancel = false;
    CefRefPtr<RendererBrowser> browser = findBrowser(m.browserId);
    // A named target is the child frame of that name when this process has it.
    CefRefPtr<CefFrame> frame = browser && !m.frameName.empty() ? browser->GetFrame(m.frameName) : nullptr;
    // No name, or a name this process does not know, falls back to the main frame.
    if (browser && !frame) frame = browser->GetMainFrame();
    if (handler_ && frame) {
        CefRefPtr<CefRequest> request = CefRequest::Create();
        request->SetURL(m.url);
        request->SetMethod(m.method);
        cancel = guardedJudge("OnBeforeNavigation", [&] {
            return handler_->OnBeforeNavigation(browser.get(), frame, request, m.navigationType, m.isRedirect);
        });
    }
    // Answered in every case, as the browser holds the navigation until then. Without a handler or
    // a known browser, cancel stays false and the navigation goes on.
    send(wire::NavigationDecision{m.browserId, m.navId, cancel});
}

void RendererProcess::onExecuteScript(const wire::ExecuteScript& m) {
    CefRefPtr<RendererBrowser> browser = findBrowser(m.browserId);
    CefRefPtr<CefFrame> frame = browser ? browser->GetFrame(m.frameId) : nullptr;
    if (!frame) {
        // The frame went with its document while the script was on its way.
        log(LOGSEVERITY_WARNING, "script for unknown frame " + std::to_string(m.frameId) + " of browser " +
                                     std::to_string(m.browserId) + " dropped");
        return;
    }
    frame->ExecuteJavaScript(m.code, m.url, m.line);
}

// destroyBrowser takes each browser out of browsers_, which ends the loop, and gets its own
// reference, so the browser outlives its map entry. The requests may have been ended by
// onChannelClosed already; a second call finds none.
void RendererProcess::end() {
    while (!browsers_.empty()) destroyBrowser(browsers_.begin()->second);
    rendererRequestsEnded();
    deleteCollectedObjects();
}

}  // namespace cef_engine
