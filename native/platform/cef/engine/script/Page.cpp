#include "cef/engine/script/Page.h"

#include "cef/engine/network/ContentType.h"
#include "cef/engine/renderer/RendererServices.h"
#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/script/ContextScope.h"
#include "cef/engine/script/DocumentRun.h"
#include "cef/engine/script/DocumentText.h"
#include "cef/engine/script/QtText.h"

namespace cef_engine {

Page::~Page() {
    for (auto& f : frames_) releaseDocument(f.second);
}

Page::FrameState* Page::find(CefRefPtr<CefFrame> frame) {
    if (!frame) return nullptr;
    auto it = frames_.find(frame->GetIdentifier());
    return it == frames_.end() ? nullptr : &it->second;
}

void Page::releaseDocument(FrameState& state) {
    if (state.frame) {
        for (CefRefPtr<CefFrame> child : rendererChildFrames(state.frame)) {
            frameDetached(child);
            rendererRemoveFrame(child);
        }
    }
    state.run = nullptr;
    CefRefPtr<ScriptContext> context = state.context;
    state.context = nullptr;
    if (!context) return;
    CefRefPtr<CefRenderProcessHandler> handler = rendererProcessHandler();
    if (handler && context->valid()) {
        ContextScope scope(context.get());
        guardedCall("OnContextReleased", [&] { handler->OnContextReleased(state.browser, state.frame, context); });
    }
    if (state.environment) state.environment->release();
    state.environment = nullptr;
    context->release();
}

void Page::documentCommitted(CefRefPtr<CefFrame> frame) {
    FrameState& state = frames_[frame->GetIdentifier()];
    releaseDocument(state);
    state.frame = frame;
    state.browser = frame->GetBrowser();
    state.browserId = state.browser ? state.browser->GetIdentifier() : 0;
    state.context = new ScriptContext(state.browser, frame);
    state.environment = std::make_shared<PageEnvironment>(state.context, frame);
    state.environment->install();
    CefRefPtr<CefRenderProcessHandler> handler = rendererProcessHandler();
    if (handler) {
        CefRefPtr<ScriptContext> context = state.context;
        ContextScope scope(context.get());
        guardedCall("OnContextCreated", [&] { handler->OnContextCreated(state.browser, frame, context); });
    }
}

void Page::runDocument(CefRefPtr<CefFrame> frame, const std::string& contentType, const std::string& body,
                       std::function<void()> loaded) {
    FrameState* state = find(frame);
    if (!state || !state->environment) {
        loaded();
        return;
    }
    std::string mimeType, charset;
    splitContentType(contentType, mimeType, charset);
    if (charset.empty() && (mimeType.empty() || mimeType == "text/html")) charset = metaCharset(body);
    state->run = std::make_shared<DocumentRun>(state->environment, frame, std::move(loaded));
    std::shared_ptr<DocumentRun> run = state->run;
    run->start(mimeType, decodeText(body, charset));
}

void Page::executeScript(CefRefPtr<CefFrame> frame, const CefString& code, const CefString& url, int line) {
    FrameState* state = find(frame);
    if (!state || !state->context) return;
    CefRefPtr<ScriptContext> context = state->context;
    if (!url.empty() && url != frame->GetURL()) context->keepSource(url, toQString(code), line);
    context->runScript(toQString(code), url, line < 1 ? 1 : line);
}

CefString Page::beforeUnloadMessage(CefRefPtr<CefFrame> frame) {
    FrameState* state = find(frame);
    if (!state || !state->environment) return CefString();
    std::shared_ptr<PageEnvironment> env = state->environment;
    return fromQString(env->beforeUnload());
}

void Page::unload(CefRefPtr<CefFrame> frame) {
    FrameState* state = find(frame);
    if (!state || !state->environment) return;
    std::shared_ptr<PageEnvironment> env = state->environment;
    env->unload();
}

void Page::frameDetached(CefRefPtr<CefFrame> frame) {
    FrameState* state = find(frame);
    if (!state) return;
    releaseDocument(*state);
    frames_.erase(frame->GetIdentifier());
}

void Page::browserDestroyed(CefRefPtr<CefBrowser> browser) {
    std::vector<CefRefPtr<CefFrame>> mains;
    for (auto& f : frames_)
        if (f.second.browserId == browser->GetIdentifier() && f.second.frame && f.second.frame->IsMain())
            mains.push_back(f.second.frame);
    for (CefRefPtr<CefFrame> frame : mains) frameDetached(frame);
}

}  // namespace cef_engine
