/*
 * Keeps one script context per frame, in step with the frame's documents. documentCommitted()
 * releases the old document's context, attaches a new one, installs its error reporter and then
 * tells the client. Releasing goes through releaseDocument(), which takes child frames down first,
 * whether the cause is a new document, a detached frame, a destroyed browser or the end of the
 * page.
 */
#include "cef/engine/script/Page.h"

#include <jsc/jsc.h>

#include "cef/engine/renderer/RendererServices.h"
#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/script/ContextScope.h"
#include "cef/engine/script/ScriptThread.h"

namespace cef_engine {

Page::~Page() {
    for (auto& f : frames_) releaseDocument(f.second);
}

Page::FrameState* Page::find(CefRefPtr<CefFrame> frame) {
    if (!frame) return nullptr;
    auto it = frames_.find(frame->GetIdentifier());
    return it == frames_.end() ? nullptr : &it->second;
}

// Child frames go before their parent, and each child's frameDetached() comes back here for its
// own children.
void Page::releaseDocument(FrameState& state) {
    if (state.frame) {
        for (CefRefPtr<CefFrame> child : rendererChildFrames(state.frame)) {
            frameDetached(child);
            rendererRemoveFrame(child);
        }
    }
    // Moved out before any client code runs, so a nested call for the same frame finds no context
    // and does not notify twice.
    std::shared_ptr<JsContext> context = std::move(state.context);
    if (!context) return;
    CefRefPtr<CefRenderProcessHandler> handler = rendererProcessHandler();
    // The client is told while the context is still valid and entered; release() follows and
    // invalidates its values.
    if (handler && context->valid()) {
        ContextScope scope(context.get());
        guardedCall("OnContextReleased", [&] { handler->OnContextReleased(state.browser, state.frame, context.get()); });
    }
    context->release();
}

void Page::documentCommitted(CefRefPtr<CefFrame> frame) {
    FrameState& state = frames_[frame->GetIdentifier()];
    // Must come before the fields below are overwritten, since OnContextReleased is given the old
    // browser and frame.
    releaseDocument(state);
    state.frame = frame;
    state.browser = frame->GetBrowser();
    state.browserId = state.browser ? state.browser->GetIdentifier() : 0;
    JSCContext* jsc = jsc_context_new();
    state.context = JsContext::attach(jsc, state.browser, frame);
    // attach() took its own reference, so the one from jsc_context_new() is given back, also when
    // attaching failed.
    g_object_unref(jsc);
    if (!state.context) return;
    CefRefPtr<CefBrowser> browser = state.browser;
    JsContext* context = state.context.get();
    // The context stores this reporter, so it is captured as a plain pointer; a counted one would
    // form a cycle.
    state.context->installErrorReporter([browser, frame, context](ErrorReport report) {
        CefRefPtr<CefRenderProcessHandler> handler = rendererProcessHandler();
        int frames = uncaughtStackSize();
        if (handler && frames > 0) {
            // Frames come innermost first, so with a limit of 10 a stack of 25 keeps the 10
            // nearest the error. A limit of 0 skips the client, but the console message is still
            // sent.
            if (report.frames.size() > static_cast<size_t>(frames)) report.frames.resize(static_cast<size_t>(frames));
            CefRefPtr<CefV8Exception> exception = new V8ExceptionImpl(report.exception);
            CefRefPtr<CefV8StackTrace> trace = new V8StackTraceImpl(report.frames);
            guardedCall("OnUncaughtException",
                        [&] { handler->OnUncaughtException(browser, frame, context, exception, trace); });
        }
        rendererConsoleMessage(frame, report.exception.message, report.exception.resourceName, report.exception.line);
    });
    CefRefPtr<CefRenderProcessHandler> handler = rendererProcessHandler();
    if (handler) {
        ContextScope scope(context);
        guardedCall("OnContextCreated", [&] { handler->OnContextCreated(browser, frame, context); });
    }
}

void Page::runDocument(CefRefPtr<CefFrame>, const std::string&, const std::string&, std::function<void()> loaded) {
    loaded();
}

void Page::executeScript(CefRefPtr<CefFrame> frame, const CefString& code, const CefString& url, int line) {
    FrameState* state = find(frame);
    if (!state || !state->context) return;
    // This copy keeps the context alive if the script causes its own frame to be detached.
    std::shared_ptr<JsContext> context = state->context;
    context->runScript(code, url, line);
}

CefString Page::beforeUnloadMessage(CefRefPtr<CefFrame>) { return CefString(); }

void Page::unload(CefRefPtr<CefFrame>) {}

void Page::frameDetached(CefRefPtr<CefFrame> frame) {
    FrameState* state = find(frame);
    if (!state) return;
    releaseDocument(*state);
    // Erased last, because releaseDocument() works on the entry itself.
    frames_.erase(frame->GetIdentifier());
}

void Page::browserDestroyed(CefRefPtr<CefBrowser> browser) {
    // Gathered first, because frameDetached() erases from the map being walked. Only main frames
    // are needed, as their child frames go with them.
    std::vector<CefRefPtr<CefFrame>> mains;
    for (auto& f : frames_)
        if (f.second.browserId == browser->GetIdentifier() && f.second.frame && f.second.frame->IsMain())
            mains.push_back(f.second.frame);
    for (CefRefPtr<CefFrame> frame : mains) frameDetached(frame);
}

}  // namespace cef_engine
