// One script context of the renderer: the engine's state for one JSCContext (a frame's document in
// the web process, or a context of its own made by CefTestCreateScriptContext), and the
// CefV8Context the client sees for it.
//
// It keeps the frame and browser, the valid flag, the table of JSCValue references that script
// values hold (all dropped at release, so a released context keeps nothing of the page alive), the
// native records behind user-created objects (handler, accessor, user data; freed once script has
// collected their object), and the engine's own helper functions, taken from the context before
// any page script runs so that nothing a page redefines is consulted.
//
// The renderer thread's stack of entered contexts lives here too: Enter/Exit, a native callback
// and a call into script each push the context for their time.
//
// Thread: TID_RENDERER (the thread the JSCContext runs on) for everything, except that a value's
// reference may be dropped on any thread (it is given back on the next use of the context).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "cef/cef_v8.h"
#include "cef/engine/script/V8Exception.h"

typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;

namespace cef_engine {

// An exception nobody caught in a context's page, as the page's `error` event tells it.
struct ErrorReport {
    // "Uncaught " and the thrown value as a string, the script's URL, line (1-based), column
    // (0-based) and source line where known.
    ExceptionData exception;
    // From the error's `stack`, innermost first, the engine's own frames left out; empty when the
    // page threw something other than an Error.
    std::vector<StackFrameData> frames;
};

class JsContext : public CefV8Context {
public:
    // Takes `context` (a reference is added) as a new script context of `frame` in `browser` (both
    // may be null, for a context without a page) and returns it. A context already attached to the
    // same JSCContext is released first: a JSCContext serves one document at a time. Installs the
    // engine's helpers into it, so call this before the document's own scripts run (in
    // `window-object-cleared`). The shared pointer holds one of the object's own references, so
    // `CefRefPtr<CefV8Context>(ptr.get())` is the value to hand to OnContextCreated/Released; call
    // those inside a ContextScope (ContextScope.h) so that the client's code finds it current.
    static std::shared_ptr<JsContext> attach(JSCContext* context, CefRefPtr<CefBrowser> browser,
                                             CefRefPtr<CefFrame> frame);
    // The attached, not yet released context of `context`, or null.
    static std::shared_ptr<JsContext> of(JSCContext* context);

    // Invalidates the context and every value made in it, drops every JSCValue reference, every
    // handler, accessor and user data, and lets go of the JSCContext. Idempotent. Safe while script
    // of this context is on the stack (a native callback may cause it): the script then finds every
    // native function answering undefined.
    void release();

    // Calls `reporter` for each exception the page leaves uncaught, from an `error` listener on the
    // global object (no-op for a context whose global has no addEventListener). The reporter runs
    // on TID_RENDERER with this context current; a second call replaces the first reporter.
    void installErrorReporter(std::function<void(ErrorReport)> reporter);

    // Runs `code` as a top-level script named `url` from line `line`, as a page's script runs: an
    // exception it throws is reported (the error reporter, if any) and the result is false.
    bool runScript(const CefString& code, const CefString& url, int line);

    bool valid() const;
    JSCContext* jsc() const;

    // The context of the innermost entered scope on this thread, or null.
    static JsContext* current();
    // current() when it is valid and this is the script thread; else null.
    static JsContext* usableCurrent();

    // CefV8Context
    bool IsValid() override;
    CefRefPtr<CefBrowser> GetBrowser() override;
    CefRefPtr<CefFrame> GetFrame() override;
    CefRefPtr<CefV8Value> GetGlobal() override;
    bool Enter() override;
    bool Exit() override;
    bool IsSame(CefRefPtr<CefV8Context> that) override;
    bool Eval(const CefString& code, CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) override;

    ~JsContext() override;

private:
    JsContext(JSCContext* context, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);

    // (the value table, native records and helpers follow with the implementation)
    int enterCount_ = 0;
    IMPLEMENT_REFCOUNTING(JsContext);
};

}  // namespace cef_engine
