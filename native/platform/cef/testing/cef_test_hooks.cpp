/*
 * Drives the engine from inside its own processes, standing in for a user or a page. The browser
 * hooks turn a CefBrowser into its engine object through browserImpl, and a null from there ends
 * the hook without touching the engine. Hooks that act as a page need the live document documentOf
 * finds, and those that call a window function go through callPage. The script context hooks stand
 * apart: they need no running engine, and the context made by one must be given back through the
 * other.
 */
#include "cef/testing/cef_test_hooks.h"

#include <QCoreApplication>

#include <jsc/jsc.h>

#include <signal.h>

#include "cef/engine/browser/BrowserContext.h"
#include "cef/engine/browser/BrowserImpl.h"
#include "cef/engine/renderer/RendererProcess.h"
#include "cef/engine/runtime/CustomSchemes.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/testing/ManualClock.h"
#include "cef/engine/script/ContextScope.h"
#include "cef/engine/script/JsContext.h"
#include "cef/engine/script/ScriptThread.h"
#include "cef/engine/renderer/PageGlue.h"

namespace {
// Null for a null browser, one without a host, or a call off TID_UI, so the browser hooks need no
// checks of their own. The cast is unchecked: it relies on the browser being the engine's own
// BrowserImpl.
cef_engine::BrowserImpl* browserImpl(CefRefPtr<CefBrowser> browser) {
    if (!browser || !browser->GetHost() || !CefCurrentlyOn(TID_UI)) return nullptr;
    return static_cast<cef_engine::BrowserImpl*>(browser.get());
}
}  // namespace

void CefTestSetFileDialogAnswers(const std::vector<std::vector<CefString>>& answers) {
    std::shared_ptr<cef_engine::BrowserContext> ctx = cef_engine::browserContext();
    if (!ctx) return;
    std::lock_guard<std::mutex> lock(ctx->mutex);
    // Replaces the whole list, so answers left over from an earlier call are dropped.
    ctx->fileDialogAnswers = answers;
}

bool CefTestDragFiles(CefRefPtr<CefBrowser> browser, const std::vector<CefString>& file_names) {
    cef_engine::BrowserImpl* b = browserImpl(browser);
    // False also comes back when there is no browser to drag into, not only when the drag was
    // accepted.
    return b ? b->dragEnter(file_names) : false;
}

void CefTestContextMenu(CefRefPtr<CefBrowser> browser, int command_id) {
    if (cef_engine::BrowserImpl* b = browserImpl(browser)) b->contextMenu(command_id);
}

void CefTestActivateLink(CefRefPtr<CefBrowser> browser, const CefString& url, const CefString& target) {
    if (cef_engine::BrowserImpl* b = browserImpl(browser)) b->activateLink(url, target);
}

bool CefTestEndRenderer(CefRefPtr<CefBrowser> browser, CefTestRendererEnd how, int exit_code) {
    cef_engine::BrowserImpl* b = browserImpl(browser);
    std::shared_ptr<cef_engine::RendererHost> host = b ? b->host() : nullptr;
    if (!host || !host->alive()) return false;
    switch (how) {
    // Kill acts from this process, while Crash and Exit are messages the renderer must carry out
    // itself. For those two, true tells what send() reported, not that the process has already
    // ended.
    case CefTestRendererEnd::Kill: return b->killRenderer();
    case CefTestRendererEnd::Crash: return host->send(cef_engine::wire::TestCrash{});
    case CefTestRendererEnd::Exit: return host->send(cef_engine::wire::TestExit{exit_code});
    }
    return false;
}

void CefTestCloseWindow(CefRefPtr<CefBrowser> browser) {
    if (cef_engine::BrowserImpl* b = browserImpl(browser)) b->closeWindow();
}

int CefTestRendererPid(CefRefPtr<CefBrowser> browser) {
    cef_engine::BrowserImpl* b = browserImpl(browser);
    std::shared_ptr<cef_engine::RendererHost> host = b ? b->host() : nullptr;
    return host ? host->pid() : -1;
}

void CefTestHoldChildFrames() { cef_engine::BrowserImpl::holdChildFrames(); }

void CefTestSnapshot(CefRefPtr<CefBrowser> browser, std::function<void(int w, int h, std::vector<uint32_t> argb)> done) {
    if (cef_engine::BrowserImpl* b = browserImpl(browser))
        b->snapshot(std::move(done));
    else
        done(0, 0, {});
}


std::vector<std::string> CefTestEngineLog() { return cef_engine::logRecentLines(); }

// Each call installs a fresh clock standing at 0 ms, so time advanced on an earlier manual clock
// does not carry over.
void CefTestUseManualClock() { cef_engine::setEngineClock(std::make_shared<cef_engine::ManualClock>()); }

bool CefTestAdvanceClock(int64 ms) {
    // The cast doubles as the test for a manual clock: with any other clock it gives null and
    // nothing moves.
    auto clock = std::dynamic_pointer_cast<cef_engine::ManualClock>(cef_engine::engineClock());
    if (!clock) return false;
    clock->advance(std::chrono::milliseconds(ms));
    return true;
}

CefSettings CefTestEngineSettings() {
    if (std::shared_ptr<cef_engine::BrowserContext> ctx = cef_engine::browserContext()) return ctx->settings;
    if (cef_engine::RendererProcess* renderer = cef_engine::RendererProcess::current()) return renderer->settings();
    return CefSettings();
}

std::vector<CefString> CefTestDeclaredSchemes() {
    std::vector<CefString> names;
    for (const std::string& scheme : cef_engine::customSchemes()) names.emplace_back(scheme);
    return names;
}

std::vector<CefTestWhitelistEntry> CefTestCrossOriginWhitelist() {
    std::vector<CefTestWhitelistEntry> entries;
    std::shared_ptr<cef_engine::BrowserContext> ctx = cef_engine::browserContext();
    if (!ctx) return entries;
    for (const cef_engine::WhitelistEntry& e : ctx->whitelist.entries())
        entries.push_back({e.sourceOrigin, e.targetProtocol, e.targetDomain, e.allowSubdomains});
    return entries;
}

namespace {

// The context of a renderer frame's current document, on TID_RENDERER; else null.
std::shared_ptr<cef_engine::JsContext> documentOf(CefRefPtr<CefFrame> frame) {
    if (!cef_engine::RendererProcess::current() || !frame || !frame->IsValid() || !CefCurrentlyOn(TID_RENDERER))
        return nullptr;
    // This cast is unchecked too; the test above for a current RendererProcess is what lets the
    // frame be taken for a RendererFrame.
    std::shared_ptr<cef_engine::JsContext> context = static_cast<cef_engine::RendererFrame*>(frame.get())->context();
    return context && context->valid() ? context : nullptr;
}

// Calls the page's window function `name` with `args`, as the page would; null when it threw or
// there is no document.
CefRefPtr<CefV8Value> callPage(CefRefPtr<CefFrame> frame, const char* name, const CefV8ValueList& args) {
    std::shared_ptr<cef_engine::JsContext> context = documentOf(frame);
    if (!context) return nullptr;
    // The scope lasts until the return, so the lookup and the call both run inside the document's
    // context.
    cef_engine::ContextScope scope(context.get());
    // The function is looked up by name at each call, so if the page has replaced window.alert,
    // its replacement runs. A name that no longer holds a function gives null, just as a throw
    // does.
    CefRefPtr<CefV8Value> function = context->GetGlobal()->GetValue(name);
    return function && function->IsFunction() ? function->ExecuteFunction(context->GetGlobal(), args) : nullptr;
}

}  // namespace

void CefTestConsoleMessage(CefRefPtr<CefFrame> frame, const CefString& message, const CefString& source, int line) {
    if (!documentOf(frame)) return;
    // The message goes straight to the browser process; the page's own console object is not
    // involved.
    cef_engine::RendererProcess::current()->send(
        cef_engine::wire::Console{frame->GetBrowser()->GetIdentifier(), message, source, line});
}

bool CefTestRunJSDialog(CefRefPtr<CefFrame> frame, JSDialogType type, const CefString& message,
                        const CefString& default_prompt, CefString* user_input) {
    // Cleared before anything can fail, so a caller never reads text left from an earlier dialog.
    if (user_input) user_input->clear();
    CefV8ValueList args{CefV8Value::CreateString(message)};
    if (type == JSDIALOGTYPE_PROMPT) args.push_back(CefV8Value::CreateString(default_prompt));
    const char* name = type == JSDIALOGTYPE_ALERT ? "alert" : type == JSDIALOGTYPE_CONFIRM ? "confirm" : "prompt";
    CefRefPtr<CefV8Value> result = callPage(frame, name, args);
    // Null means the call itself failed, which differs from a dialog the user dismissed: that one
    // still returns a value.
    if (!result) return false;
    if (type == JSDIALOGTYPE_PROMPT) {
        // A cancelled prompt returns JavaScript null, which is no string, so the result is false.
        // One accepted with empty text returns "", so the result is true with an empty user_input.
        if (!result->IsString()) return false;
        if (user_input) *user_input = result->GetStringValue();
        return true;
    }
    // An alert returns undefined, so having returned at all counts as success; a confirm succeeds
    // by its boolean.
    return type == JSDIALOGTYPE_ALERT || result->GetBoolValue();
}

void CefTestOpenWindow(CefRefPtr<CefFrame> frame, const CefString& url, const CefString& target) {
    callPage(frame, "open", {CefV8Value::CreateString(url), CefV8Value::CreateString(target)});
}

bool CefTestAskBrowser(const std::string& payload, std::string* answer) {
    cef_engine::RendererProcess* process = cef_engine::RendererProcess::current();
    if (!process || !CefCurrentlyOn(TID_RENDERER)) return false;
    const int askId = process->newAskId();
    std::optional<cef_engine::wire::Frame> frame =
        process->ask(cef_engine::wire::AskEcho{askId, payload}, cef_engine::RendererProcess::kAskDeadline);
    cef_engine::wire::AskEcho echo;
    // No answer and an answer that does not decode as an AskEcho both give false, and `answer` is
    // then left untouched.
    if (!frame || !cef_engine::wire::decodeMessage(*frame, echo)) return false;
    if (answer) *answer = echo.payload;
    return true;
}

CefRefPtr<CefV8Context> CefTestCreateScriptContext() {
    cef_engine::installScriptThread();
    if (!QCoreApplication::instance()) {
        // What a renderer has from the program: the toolkit's application object, through which
        // the bindings' queued calls reach this thread. Kept for the life of the process.
        static int argc = 1;
        // QCoreApplication keeps referring to argc and argv for as long as it lives, so they are
        // static rather than locals of this call.
        static char name[] = "script";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    JSCContext* jsc = jsc_context_new();
    std::shared_ptr<cef_engine::JsContext> attached = cef_engine::JsContext::attach(jsc, nullptr, nullptr);
    // Gives back the reference jsc_context_new returned, whether or not attaching worked; the
    // context lives on only through a reference attach() took.
    g_object_unref(jsc);
    if (!attached) return nullptr;
    CefRefPtr<CefV8Context> context = attached.get();
    // Entered on the caller's behalf; the Exit() in CefTestReleaseScriptContext is its
    // counterpart.
    context->Enter();
    return context;
}

void CefTestReleaseScriptContext(CefRefPtr<CefV8Context> context) {
    if (!context) return;
    // Unchecked cast: pass only a context that came from CefTestCreateScriptContext.
    cef_engine::JsContext* script = static_cast<cef_engine::JsContext*>(context.get());
    // Exit comes before release, so the context is left while it is still usable.
    script->Exit();
    script->release();
}

void CefTestFreeCollectedObjects() {
    // Collecting first lets the next call free what this very collection found dead.
    cef_engine::PageGlue::collectGarbage();
    cef_engine::deleteCollectedObjects();
}

size_t CefTestUncollectedScriptObjects() { return cef_engine::JsContext::uncollectedObjects(); }
