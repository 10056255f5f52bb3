#include "cef/engine/renderer/PageGlue.h"

#include <webkit2/webkit-web-extension.h>

#include <map>
#include <memory>
#include <vector>

#include "cef/engine/renderer/RendererProcess.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/runtime/Tasks.h"
#include "cef/engine/script/ContextScope.h"
#include "cef/engine/script/JsContext.h"
#include "cef/engine/script/JsText.h"
#include "cef/engine/script/ScriptThread.h"
#include "cef/engine/script/V8Exception.h"
#include "cef/engine/renderer/ConsoleGlue.h"
#include "cef/engine/renderer/RequestAsk.h"
#include "cef/engine/renderer/WebSocketGlue.h"

// JavaScriptCore's collection in full, at once, which WebKit's own test runners use; exported without
// a declaration in the installed headers. JSGarbageCollect is a hint only, which a heap that grows
// little never acts on.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef);

namespace cef_engine {
namespace {

// Child frame ids start here, above every id the browser process gives.
constexpr int64 kChildFrameBase = int64(1) << 40;
// Frame ids travel as doubles: anything WebKit gives beyond this cannot be told apart there.
constexpr uint64_t kMaxWebKitFrameId = (uint64_t(1) << 52) - 1;
// A frame's name is the page's choice: only this much of it is kept.
constexpr size_t kMaxFrameNameUnits = 1024;

struct PageState {
    // WebKit's page; the entry goes with it.
    WebKitWebPage* page = nullptr;
    // Set once the page's thread waited for the browser's BrowserCreate in vain: later documents
    // and requests of the page do not wait again.
    bool gaveUp = false;
};

// The pages alive in this process, by WebKit's page id.
std::map<int64, PageState>& pages() {
    static auto* all = new std::map<int64, PageState>;
    return *all;
}

// What a child frame's weak reference names; freed by its notification.
struct FrameKey {
    int browserId;
    int64 frameId;
};

void pageGone(gpointer data, GObject*) {
    const int64 pageId = *static_cast<int64*>(data);
    delete static_cast<int64*>(data);
    pages().erase(pageId);
    // WebKit is tearing the page down: the client's code runs afterwards, not inside that.
    postFunction(TID_RENDERER, [pageId] {
        RendererProcess* process = RendererProcess::current();
        if (!process) return;
        if (CefRefPtr<RendererBrowser> browser = process->browserOfPage(pageId, false)) process->destroyBrowser(browser);
    });
}

void frameGone(gpointer data, GObject*) {
    const FrameKey key = *static_cast<FrameKey*>(data);
    delete static_cast<FrameKey*>(data);
    postFunction(TID_RENDERER, [key] {
        RendererProcess* process = RendererProcess::current();
        CefRefPtr<RendererBrowser> browser = process ? process->findBrowser(key.browserId) : nullptr;
        if (browser && browser->removeChild(key.frameId)) process->send(wire::FrameRemoved{key.browserId, key.frameId});
    });
}

// The frame's name as its window has it (the <iframe>'s name), or "".
CefString frameName(JSCContext* context) {
    JSCValue* name = jsc_context_get_value(context, "name");
    CefString result = cutText(name ? scriptStringText(name) : std::u16string(), kMaxFrameNameUnits);
    g_clear_object(&name);
    return result;
}

// The renderer's frame for `frame` of `browser`'s page: the main frame, or a child made (and
// announced) on first sight. Null for a frame id out of range.
CefRefPtr<RendererFrame> frameFor(RendererProcess* process, CefRefPtr<RendererBrowser> browser, WebKitFrame* frame,
                                  JSCContext* context) {
    if (webkit_frame_is_main_frame(frame)) return browser->frame();
    const uint64_t webkitId = webkit_frame_get_id(frame);
    if (webkitId > kMaxWebKitFrameId) {
        log(LOGSEVERITY_ERROR, "WebKit frame id " + std::to_string(webkitId) + " out of range; frame left without a context");
        return nullptr;
    }
    const int64 id = kChildFrameBase + static_cast<int64>(webkitId);
    bool made = false;
    CefRefPtr<RendererFrame> child = browser->child(id, frameName(context), &made);
    if (made && child) {
        g_object_weak_ref(G_OBJECT(frame), frameGone, new FrameKey{browser->GetIdentifier(), id});
        process->send(wire::FrameCreated{browser->GetIdentifier(), id, browser->frame()->GetIdentifier(), child->GetName()});
    }
    return child;
}

// What a child document's load listener names.
struct ChildLoad {
    int browserId;
    int64 frameId;
};

// The HTTP status of the document's navigation, as its navigation timing tells; 200 when it tells
// none (WebKit gives the web process no response of a child frame's document).
int documentStatus(JSCContext* context) {
    static const char* const kStatus =
        "(function () { try { var e = performance.getEntriesByType('navigation')[0];"
        " return e && e.responseStatus || 0; } catch (x) { return 0; } })()";
    JSCValue* value = jsc_context_evaluate(context, kStatus, -1);
    const int status = value && jsc_value_is_number(value) ? jsc_value_to_int32(value) : 0;
    g_clear_object(&value);
    // The page's script may have replaced what tells it: only a plausible status is believed.
    return status >= 100 && status <= 599 ? status : 200;
}

void childLoaded(JSCValue* event, gpointer data) {
    const ChildLoad* key = static_cast<const ChildLoad*>(data);
    // The page may dispatch a load event of its own: only the document's counts.
    JSCValue* trusted = event && jsc_value_is_object(event) ? jsc_value_object_get_property(event, "isTrusted") : nullptr;
    const bool real = trusted && jsc_value_to_boolean(trusted);
    g_clear_object(&trusted);
    RendererProcess* process = RendererProcess::current();
    if (!real || !process) return;
    process->send(wire::LoadEnd{key->browserId, key->frameId, 0, documentStatus(jsc_value_get_context(event))});
}

// Tells the browser a child frame's document committed, and later that it finished loading:
// WebKit's view tells the main frame's loads only.
void watchChildLoad(RendererProcess* process, JSCContext* context, int browserId, CefRefPtr<RendererFrame> frame) {
    process->send(wire::Committed{browserId, frame->GetIdentifier(), 0, frame->GetURL(), 0});
    JSCValue* listener = jsc_value_new_function(
        context, nullptr, G_CALLBACK(childLoaded), new ChildLoad{browserId, frame->GetIdentifier()},
        [](gpointer key) { delete static_cast<ChildLoad*>(key); }, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
    JSCValue* global = jsc_context_get_global_object(context);
    JSCValue* done = jsc_value_object_invoke_method(global, "addEventListener", G_TYPE_STRING, "load", JSC_TYPE_VALUE,
                                                    listener, G_TYPE_NONE);
    if (JSCException* thrown = jsc_context_get_exception(context)) {
        log(LOGSEVERITY_ERROR, std::string("a child frame's load end cannot be told: ") +
                                   jsc_exception_get_message(thrown));
        jsc_context_clear_exception(context);
    }
    g_clear_object(&done);
    g_object_unref(global);
    g_object_unref(listener);
}

// Releases and removes every child frame of `browser`, the last made first.
void dropChildren(RendererProcess* process, CefRefPtr<RendererBrowser> browser) {
    std::vector<CefRefPtr<RendererFrame>> all = browser->frames();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const int64 id = (*it)->GetIdentifier();
        if (!(*it)->IsMain() && browser->removeChild(id)) process->send(wire::FrameRemoved{browser->GetIdentifier(), id});
    }
}

// The main frame's old page, its document and its children's, is gone for good (no page is kept to
// go back to); `jsc` serves the main frame's new document already.
void emptyOldDocuments(CefRefPtr<RendererBrowser> browser, JSCContext* jsc) {
    JSCValue* global = jsc_context_get_global_object(jsc);
    JSCValue* current = global ? jsc_value_object_get_property(global, "document") : nullptr;
    g_clear_object(&global);
    if (current) {
        for (const CefRefPtr<RendererFrame>& frame : browser->frames())
            // Held by value: taking a tree apart runs the old page's reactions, which must not pull
            // the context out from under the call.
            if (std::shared_ptr<JsContext> context = frame->context()) context->emptyDocument(current);
    }
    g_clear_object(&current);
}

void reportUncaught(RendererProcess* process, CefRefPtr<RendererFrame> frame, JsContext* context, ErrorReport report) {
    CefRefPtr<CefRenderProcessHandler> handler = process->handler();
    const int frames = uncaughtStackSize();
    if (!handler || frames <= 0) return;
    if (report.frames.size() > static_cast<size_t>(frames)) report.frames.resize(static_cast<size_t>(frames));
    CefRefPtr<CefV8Exception> exception = new V8ExceptionImpl(report.exception);
    CefRefPtr<CefV8StackTrace> trace = new V8StackTraceImpl(report.frames);
    guardedCall("OnUncaughtException",
                [&] { handler->OnUncaughtException(frame->GetBrowser(), frame, context, exception, trace); });
}

}  // namespace

void PageGlue::pageCreated(WebKitWebPage* page) {
    const int64 pageId = static_cast<int64>(webkit_web_page_get_id(page));
    pages()[pageId].page = page;
    g_object_weak_ref(G_OBJECT(page), pageGone, new int64(pageId));
    ConsoleGlue::connect(page);
    RequestAsk::connect(page);
    // The browser may have answered the PageAttach already.
    if (RendererProcess* process = RendererProcess::current()) process->browserOfPage(pageId, false);
}

CefRefPtr<RendererBrowser> PageGlue::browserOf(WebKitWebPage* page) {
    RendererProcess* process = RendererProcess::current();
    const int64 pageId = static_cast<int64>(webkit_web_page_get_id(page));
    auto state = pages().find(pageId);
    if (!process || state == pages().end()) return nullptr;
    CefRefPtr<RendererBrowser> browser = process->browserOfPage(pageId, !state->second.gaveUp);
    if (!browser && !state->second.gaveUp) {
        log(LOGSEVERITY_ERROR, "no browser for page " + std::to_string(pageId) +
                                   "; its documents run without contexts and its requests are blocked");
        state->second.gaveUp = true;
    }
    return browser;
}

bool PageGlue::hasPage(int64_t pageId) { return pages().count(pageId) != 0; }

void PageGlue::collectGarbage() {
    // The pages of a process share one heap: any frame's global object reaches it. Both calls are
    // deprecated: the main frame has no replacement in this API, and the global context's is
    // webkit_frame_get_js_context, whose JSCContext offers no way to collect.
    for (const auto& p : pages()) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        WebKitFrame* frame = webkit_web_page_get_main_frame(p.second.page);
        JSGlobalContextRef global = frame ? webkit_frame_get_javascript_global_context(frame) : nullptr;
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (!global) continue;
        JSSynchronousGarbageCollectForDebugging(global);
        return;
    }
}

void PageGlue::windowObjectCleared(WebKitWebPage* page, WebKitFrame* frame) {
    RendererProcess* process = RendererProcess::current();
    if (!process || !onScriptThread()) return;
    CefRefPtr<RendererBrowser> browser = browserOf(page);
    if (!browser) return;
    JSCContext* jsc = webkit_frame_get_js_context_for_script_world(frame, webkit_script_world_get_default());
    CefRefPtr<RendererFrame> target = frameFor(process, browser, frame, jsc);
    if (!target) {
        g_clear_object(&jsc);
        return;
    }
    // The main frame's global object is cleared again for its next document, whose children are all
    // new: the old ones went with the old document, before the main frame's context goes (WebKit
    // drops their frames only later). A first global object, made when a script first reached the
    // main frame, may come while the document's children live: they stay.
    const bool replacesMainDocument = target->IsMain() && target->context();
    if (replacesMainDocument) {
        emptyOldDocuments(browser, jsc);
        dropChildren(process, browser);
    }
    const char* uri = webkit_frame_get_uri(frame);
    // The old document's context is released when the new one commits, so its release already
    // tells the frame's new URL: the client decides by it whether a trusted page was left.
    target->setUrl(CefString(uri ? uri : ""));
    if (const std::shared_ptr<JsContext>& old = target->context()) old->documentReplaced();
    target->replaceContext(nullptr);
    // The old document, all it made and all the engine and the client attached to it are garbage
    // now, but a page that allocates little grows the heap too little for the collector to come on
    // its own: a page loaded again and again would keep every document it ever showed until then.
    // Collected once WebKit has finished replacing it, outside its signal.
    if (replacesMainDocument) postFunction(TID_RENDERER, [] { collectGarbage(); });
    browser->setHasDocument();
    // Before any script of the document, so the page cannot come first.
    if (!target->IsMain()) watchChildLoad(process, jsc, browser->GetIdentifier(), target);
    WebSocketGlue::install(jsc, browser->GetIdentifier(), target->GetIdentifier());
    std::shared_ptr<JsContext> context = JsContext::attach(jsc, browser.get(), target.get());
    g_clear_object(&jsc);
    if (!context) {
        log(LOGSEVERITY_ERROR, "a frame's document runs without a context: it could not be attached");
        return;
    }
    target->replaceContext(context);
    ConsoleGlue::bind(*context);
    JsContext* raw = context.get();
    context->installErrorReporter(
        [process, target, raw](ErrorReport report) { reportUncaught(process, target, raw, std::move(report)); });
    if (CefRefPtr<CefRenderProcessHandler> handler = process->handler()) {
        ContextScope scope(raw);
        guardedCall("OnContextCreated", [&] { handler->OnContextCreated(browser.get(), target.get(), raw); });
    }
}

}  // namespace cef_engine
