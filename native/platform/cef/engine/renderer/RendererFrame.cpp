/*
 * Ties a frame's identity to the script context of its current document. replaceContext() swaps
 * contexts and tells the client about the old one; detach() ends the frame by doing that and then
 * dropping its browser. LoadURL and ExecuteJavaScript may come from another thread: they post
 * themselves to TID_RENDERER, where context_ is used without the lock.
 */
#include "cef/engine/renderer/RendererFrame.h"

#include "cef/cef_task.h"
#include "cef/engine/renderer/RendererBrowser.h"
#include "cef/engine/renderer/RendererProcess.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/runtime/Tasks.h"
#include "cef/engine/script/ContextScope.h"
#include "cef/engine/script/JsContext.h"

namespace cef_engine {

RendererFrame::RendererFrame(RendererBrowser* browser, int64 id, RendererFrame* parent, CefString name)
    : id_(id), name_(std::move(name)), browser_(browser), parent_(parent) {}

bool RendererFrame::IsValid() { return browser() != nullptr; }

CefString RendererFrame::GetURL() {
    MutexLock lock(mutex_);
    return url_;
}

void RendererFrame::setUrl(const CefString& url) {
    MutexLock lock(mutex_);
    url_ = url;
}

CefRefPtr<CefBrowser> RendererFrame::GetBrowser() { return browser(); }

RendererBrowser* RendererFrame::browser() const {
    MutexLock lock(mutex_);
    return browser_.get();
}

void RendererFrame::detach() {
    // Before browser_ is cleared, since OnContextReleased is given the browser.
    replaceContext(nullptr);
    // Declared before the lock, so destroyed after it: if this was the last reference, the browser
    // is destroyed with the mutex free.
    CefRefPtr<RendererBrowser> browser;
    MutexLock lock(mutex_);
    browser.swap(browser_);
}

void RendererFrame::replaceContext(std::shared_ptr<JsContext> next) {
    // The frame has its new context before the client hears of the old one's release: with `next`
    // null, an ExecuteJavaScript from inside the callback finds no context and is dropped.
    std::shared_ptr<JsContext> old = std::move(context_);
    context_ = std::move(next);
    if (!old) return;
    RendererProcess* process = RendererProcess::current();
    CefRefPtr<CefRenderProcessHandler> handler = process ? process->handler() : nullptr;
    if (handler && old->valid()) {
        ContextScope scope(old.get());
        guardedCall("OnContextReleased", [&] { handler->OnContextReleased(browser(), this, old.get()); });
    }
    // Runs even without a handler or with an invalid context; those skip just the callback.
    old->release();
}

void RendererFrame::LoadURL(const CefString& url) {
    CefRefPtr<RendererFrame> self = this;
    if (!CefCurrentlyOn(TID_RENDERER)) {
        postFunction(TID_RENDERER, [self, url] { self->LoadURL(url); });
        return;
    }
    // Held here so that the context outlives this call even if the frame's own reference is
    // replaced meanwhile.
    std::shared_ptr<JsContext> context = context_;
    if (!context || !context->valid()) {
        log(LOGSEVERITY_WARNING, "LoadURL of a renderer frame without a document dropped");
        return;
    }
    ContextScope scope(context.get());
    // `location` cannot be redefined by the page, so this is the page's own navigation.
    CefRefPtr<CefV8Value> location = context->GetGlobal()->GetValue("location");
    if (!location || !location->SetValue("href", CefV8Value::CreateString(url), V8_PROPERTY_ATTRIBUTE_NONE))
        log(LOGSEVERITY_WARNING, "LoadURL of a renderer frame failed");
}

void RendererFrame::LoadString(const CefString&, const CefString&) {
    log(LOGSEVERITY_WARNING, "LoadString of a renderer frame dropped: only the browser's frame loads a string");
}

void RendererFrame::ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) {
    CefRefPtr<RendererFrame> self = this;
    if (!CefCurrentlyOn(TID_RENDERER)) {
        postFunction(TID_RENDERER, [self, code, script_url, start_line] {
            self->ExecuteJavaScript(code, script_url, start_line);
        });
        return;
    }
    // Read when the task runs: a script posted from another thread goes to whichever document the
    // frame has by then.
    std::shared_ptr<JsContext> context = context_;
    if (context && context->valid()) context->runScript(code, script_url, start_line);
}

}  // namespace cef_engine
