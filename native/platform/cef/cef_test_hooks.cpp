/*
 * Hooks that drive and inspect the engine directly, in three groups: browser-side ones,
 * renderer-side ones that take a frame, and a script context that needs no browser. Browser hooks
 * reach the engine's own object through one helper and turn its null into false, -1 or no action.
 * Frame hooks forward their arguments to renderer functions. The state they change lives in the
 * engine, except for the application object made here for script contexts. The manual clock has to
 * be installed before it can be advanced, and a created script context is handed back to the
 * release hook.
 */
#include "cef/cef_test_hooks.h"

#include <QCoreApplication>

#include <jsc/jsc.h>

#include <signal.h>

#include "cef/engine/browser/BrowserContext.h"
#include "cef/engine/browser/BrowserImpl.h"
#include "cef/engine/network/DocumentSource.h"
#include "cef/engine/renderer/RendererProcess.h"
#include "cef/engine/renderer/RendererServices.h"
#include "cef/engine/runtime/CustomSchemes.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/ManualClock.h"
#include "cef/engine/script/JsContext.h"
#include "cef/engine/script/ScriptThread.h"

namespace {
// Null covers three cases: no browser, a browser whose GetHost gives null, and a call off TID_UI.
// The static_cast is unchecked, so it holds only while the CefBrowser passed in really is a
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
    // Replaces the whole list, so answers left over from an earlier call are dropped, not added
    // to.
    ctx->fileDialogAnswers = answers;
}

bool CefTestDragFiles(CefRefPtr<CefBrowser> browser, const std::vector<CefString>& file_names) {
    cef_engine::BrowserImpl* b = browserImpl(browser);
    return b ? b->dragEnter(file_names) : false;
}

void CefTestContextMenu(CefRefPtr<CefBrowser> browser, int command_id) {
    if (cef_engine::BrowserImpl* b = browserImpl(browser)) b->contextMenu(command_id);
}

void CefTestActivateLink(CefRefPtr<CefBrowser> browser, const CefString& url, const CefString& target) {
    if (cef_engine::BrowserImpl* b = browserImpl(browser))
        b->sendToRenderer(cef_engine::wire::TestLink{b->GetIdentifier(), url, target}, false);
}

bool CefTestEndRenderer(CefRefPtr<CefBrowser> browser, CefTestRendererEnd how, int exit_code) {
    cef_engine::BrowserImpl* b = browserImpl(browser);
    // The shared_ptr copy keeps the host object alive through the calls below, even if the browser
    // lets go of it meanwhile.
    std::shared_ptr<cef_engine::RendererHost> host = b ? b->host() : nullptr;
    if (!host || !host->alive()) return false;
    // Kill sends a signal that the process cannot catch, and reports true without checking the
    // outcome. Crash and Exit are messages which the renderer itself has to act on, so their
    // result is only what send reported. Only Exit uses exit_code.
    switch (how) {
    case CefTestRendererEnd::Kill: host->kill(SIGKILL); return true;
    case CefTestRendererEnd::Crash: return host->send(cef_engine::wire::TestCrash{});
    case CefTestRendererEnd::Exit: return host->send(cef_engine::wire::TestExit{exit_code});
    }
    return false;
}

int CefTestRendererPid(CefRefPtr<CefBrowser> browser) {
    cef_engine::BrowserImpl* b = browserImpl(browser);
    std::shared_ptr<cef_engine::RendererHost> host = b ? b->host() : nullptr;
    // There is no alive() check as in CefTestEndRenderer, so a pid here does not prove that the
    // process still runs.
    return host ? host->pid() : -1;
}

void CefTestSetDocumentSource(CefTestDocumentSource source) { cef_engine::setDocumentSource(std::move(source)); }

std::vector<std::string> CefTestEngineLog() { return cef_engine::logRecentLines(); }

// Each call installs a new ManualClock, so time advanced on an earlier one is not carried over.
void CefTestUseManualClock() { cef_engine::setEngineClock(std::make_shared<cef_engine::ManualClock>()); }

bool CefTestAdvanceClock(int64 ms) {
    // The cast doubles as the check that a manual clock is installed: any other clock gives null,
    // and the call returns false without touching it.
    auto clock = std::dynamic_pointer_cast<cef_engine::ManualClock>(cef_engine::engineClock());
    if (!clock) return false;
    clock->advance(std::chrono::milliseconds(ms));
    return true;
}

CefSettings CefTestEngineSettings() {
    // The browser context is tried first, then the renderer's settings. With neither, the caller
    // gets plain defaults, so default values do not prove that the engine is running.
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
    // An empty result can therefore mean no browser context as well as an empty whitelist.
    if (!ctx) return entries;
    for (const cef_engine::WhitelistEntry& e : ctx->whitelist.entries())
        entries.push_back({e.sourceOrigin, e.targetProtocol, e.targetDomain, e.allowSubdomains});
    return entries;
}

void CefTestConsoleMessage(CefRefPtr<CefFrame> frame, const CefString& message, const CefString& source, int line) {
    cef_engine::rendererConsoleMessage(frame, message, source, line);
}

bool CefTestRunJSDialog(CefRefPtr<CefFrame> frame, JSDialogType type, const CefString& message,
                        const CefString& default_prompt, CefString* user_input) {
    return cef_engine::rendererRunDialog(frame, type, message, default_prompt, user_input);
}

void CefTestOpenWindow(CefRefPtr<CefFrame> frame, const CefString& url, const CefString& target) {
    cef_engine::rendererOpenWindow(frame, url, target);
}

void CefTestRequestQuota(CefRefPtr<CefFrame> frame, int64 new_size, std::function<void(bool)> done) {
    cef_engine::rendererRequestQuota(frame, new_size, std::move(done));
}

void CefTestSetBeforeUnloadMessage(CefRefPtr<CefFrame> frame, const CefString& message) {
    cef_engine::rendererSetBeforeUnloadMessage(frame, message);
}

CefRefPtr<CefV8Context> CefTestCreateScriptContext() {
    cef_engine::installScriptThread();
    if (!QCoreApplication::instance()) {
        // What a renderer has from the program: the toolkit's application object, through which
        // the bindings' queued calls reach this thread. Kept for the life of the process.
        static int argc = 1;
        // QCoreApplication keeps references to argc and argv after its constructor returns, so all
        // three are static.
        static char name[] = "script";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    JSCContext* jsc = jsc_context_new();
    std::shared_ptr<cef_engine::JsContext> attached = cef_engine::JsContext::attach(jsc, nullptr, nullptr);
    // Drops the reference that jsc_context_new gave this function. It comes before the null check
    // so that a failed attach does not leak the context.
    g_object_unref(jsc);
    if (!attached) return nullptr;
    CefRefPtr<CefV8Context> context = attached.get();
    // Leaves the context entered for the caller; the Exit in CefTestReleaseScriptContext is the
    // matching half.
    context->Enter();
    return context;
}

void CefTestReleaseScriptContext(CefRefPtr<CefV8Context> context) {
    if (!context) return;
    cef_engine::JsContext* script = static_cast<cef_engine::JsContext*>(context.get());
    // Undoes the Enter made at creation before the context is released; after that, values made in
    // it are invalid.
    script->Exit();
    script->release();
}

void CefTestFreeCollectedObjects() { cef_engine::deleteCollectedObjects(); }
