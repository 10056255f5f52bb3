#include "cef/cef_test_hooks.h"

#include <signal.h>

#include "cef/engine/browser/BrowserContext.h"
#include "cef/engine/browser/BrowserImpl.h"
#include "cef/engine/network/DocumentSource.h"
#include "cef/engine/renderer/RendererProcess.h"
#include "cef/engine/renderer/RendererServices.h"
#include "cef/engine/runtime/CustomSchemes.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/ManualClock.h"
#include "cef/engine/script/ScriptContext.h"
#include "cef/engine/script/ScriptThread.h"

using namespace cef_engine;

namespace {
BrowserImpl* browserImpl(CefRefPtr<CefBrowser> browser) {
    if (!browser || !browser->GetHost() || !CefCurrentlyOn(TID_UI)) return nullptr;
    return static_cast<BrowserImpl*>(browser.get());
}
}  // namespace

void CefTestSetFileDialogAnswers(const std::vector<std::vector<CefString>>& answers) {
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (!ctx) return;
    std::lock_guard<std::mutex> lock(ctx->mutex);
    ctx->fileDialogAnswers = answers;
}

bool CefTestDragFiles(CefRefPtr<CefBrowser> browser, const std::vector<CefString>& file_names) {
    BrowserImpl* b = browserImpl(browser);
    return b ? b->dragEnter(file_names) : false;
}

void CefTestContextMenu(CefRefPtr<CefBrowser> browser, int command_id) {
    if (BrowserImpl* b = browserImpl(browser)) b->contextMenu(command_id);
}

void CefTestActivateLink(CefRefPtr<CefBrowser> browser, const CefString& url, const CefString& target) {
    if (BrowserImpl* b = browserImpl(browser)) b->sendToRenderer(wire::TestLink{b->GetIdentifier(), url, target}, false);
}

bool CefTestEndRenderer(CefRefPtr<CefBrowser> browser, CefTestRendererEnd how, int exit_code) {
    BrowserImpl* b = browserImpl(browser);
    std::shared_ptr<RendererHost> host = b ? b->host() : nullptr;
    if (!host || !host->alive()) return false;
    switch (how) {
    case CefTestRendererEnd::Kill: host->kill(SIGKILL); return true;
    case CefTestRendererEnd::Crash: return host->send(wire::TestCrash{});
    case CefTestRendererEnd::Exit: return host->send(wire::TestExit{exit_code});
    }
    return false;
}

int CefTestRendererPid(CefRefPtr<CefBrowser> browser) {
    BrowserImpl* b = browserImpl(browser);
    std::shared_ptr<RendererHost> host = b ? b->host() : nullptr;
    return host ? host->pid() : -1;
}

void CefTestSetDocumentSource(CefTestDocumentSource source) { setDocumentSource(std::move(source)); }

std::vector<std::string> CefTestEngineLog() { return logRecentLines(); }

void CefTestUseManualClock() { setEngineClock(std::make_shared<ManualClock>()); }

bool CefTestAdvanceClock(int64 ms) {
    auto clock = std::dynamic_pointer_cast<ManualClock>(engineClock());
    if (!clock) return false;
    clock->advance(std::chrono::milliseconds(ms));
    return true;
}

CefSettings CefTestEngineSettings() {
    if (std::shared_ptr<BrowserContext> ctx = browserContext()) return ctx->settings;
    if (RendererProcess* renderer = RendererProcess::current()) return renderer->settings();
    return CefSettings();
}

std::vector<CefString> CefTestDeclaredSchemes() {
    std::vector<CefString> names;
    for (const std::string& scheme : customSchemes()) names.emplace_back(scheme);
    return names;
}

std::vector<CefTestWhitelistEntry> CefTestCrossOriginWhitelist() {
    std::vector<CefTestWhitelistEntry> entries;
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (!ctx) return entries;
    for (const WhitelistEntry& e : ctx->whitelist.entries())
        entries.push_back({e.sourceOrigin, e.targetProtocol, e.targetDomain, e.allowSubdomains});
    return entries;
}

void CefTestConsoleMessage(CefRefPtr<CefFrame> frame, const CefString& message, const CefString& source, int line) {
    rendererConsoleMessage(frame, message, source, line);
}

bool CefTestRunJSDialog(CefRefPtr<CefFrame> frame, JSDialogType type, const CefString& message,
                        const CefString& default_prompt, CefString* user_input) {
    return rendererRunDialog(frame, type, message, default_prompt, user_input);
}

void CefTestOpenWindow(CefRefPtr<CefFrame> frame, const CefString& url, const CefString& target) {
    rendererOpenWindow(frame, url, target);
}

void CefTestRequestQuota(CefRefPtr<CefFrame> frame, int64 new_size, std::function<void(bool)> done) {
    rendererRequestQuota(frame, new_size, std::move(done));
}

void CefTestSetBeforeUnloadMessage(CefRefPtr<CefFrame> frame, const CefString& message) {
    rendererSetBeforeUnloadMessage(frame, message);
}

CefRefPtr<CefV8Context> CefTestCreateScriptContext() {
    installScriptThread();
    CefRefPtr<ScriptContext> context = new ScriptContext(nullptr, nullptr);
    context->Enter();
    return context;
}

void CefTestReleaseScriptContext(CefRefPtr<CefV8Context> context) {
    if (!context) return;
    ScriptContext* script = static_cast<ScriptContext*>(context.get());
    script->Exit();
    script->release();
}

void CefTestFreeCollectedObjects() { deleteCollectedObjects(); }
