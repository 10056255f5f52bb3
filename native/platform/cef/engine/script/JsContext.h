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

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "cef/cef_v8.h"
#include "cef/engine/script/V8Exception.h"

typedef struct OpaqueJSContext* JSGlobalContextRef;
typedef const struct OpaqueJSValue* JSValueRef;
typedef struct _JSCContext JSCContext;
typedef struct _JSCException JSCException;
typedef struct _JSCValue JSCValue;

namespace cef_engine {

class V8TreeBuilder;
class V8ValueImpl;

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
    // `window-object-cleared`). Null off the script thread (installScriptThread) or when the helpers
    // cannot be installed. The shared pointer holds one of the object's own references, so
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

    // WebKit has cleared the frame's window object for the frame's next document, which the
    // JSCContext serves from now on (WebKit keeps one per frame): Eval runs through this document's
    // own eval from here on, so that this document's global scope is the one it sees.
    void documentReplaced() { replaced_ = true; }
    // Takes apart the tree of the document this context was attached for (every node's children
    // removed), unless that document is `current` (the frame's document now). Only for a document
    // that is gone for good (the engine keeps no page to go back to): WebKit keeps the elements a
    // document's script listed by a query long after the document is gone, and through them the
    // whole tree with its decoded images. Removing nodes may run the page's own reactions (a custom
    // element's disconnectedCallback), as its unload handlers ran just before.
    void emptyDocument(JSCValue* current);

    // Makes the native callback running now, called from script in `into`, throw an Error whose
    // message is exactly `message` (NULs and lone surrogates too, which JavaScriptCore's GLib API
    // would cut).
    void throwError(JSCContext* into, const CefString& message);

    // The value of the engine's own script `code`, run under the engine's script name (so that its
    // frames are left out of stack traces); null when it throws or the context is released.
    CefRefPtr<CefV8Value> ownScript(const char* code);

    // Runs `code` as a top-level script named `url` from line `line`, as a page's script runs: an
    // exception it throws is reported (the error reporter, if any) and the result is false.
    bool runScript(const CefString& code, const CefString& url, int line);

    bool valid() const { return valid_.load(std::memory_order_acquire); }
    JSCContext* jsc() const { return jsc_; }

    // The context of the innermost entered scope on this thread, or null.
    static JsContext* current();
    // current() when it is valid and this is the script thread; else null.
    static JsContext* usableCurrent();
    // The renderer thread's entered contexts, the innermost last (ContextScope and Enter/Exit).
    static std::vector<JsContext*>& stack();
    // Frees the native records whose objects the script engine collected (any context).
    static void freeCollectedRecords();
    // How many objects native code made (functions, objects and arrays with a native record, in any
    // context, released ones too) the script engine has not collected yet.
    static size_t uncollectedObjects();

    // --- values (engine internals) ---

    // `value` (borrowed) as a script value of this context: a primitive is copied out, an object
    // takes a slot holding a reference until the value goes.
    CefRefPtr<V8ValueImpl> wrap(JSCValue* value);
    JSCValue* slot(uint32_t index) const { return slots_[index]; }
    // Any thread: the value holding this slot is gone.
    void releaseSlot(uint32_t index);
    // A new reference to the script form of `value` in this context; null (logged) for a value of
    // another or a released context.
    JSCValue* unwrap(CefV8Value* value);

    // What native code attaches to an object it made.
    struct NativeRecord {
        CefString name;
        CefRefPtr<CefV8Handler> handler;
        CefRefPtr<CefV8Accessor> accessor;
        CefRefPtr<CefBase> userData;
    };
    // New user-created objects (transfer full), null when the context cannot make them.
    JSCValue* newObject(CefRefPtr<CefV8Accessor> accessor);
    JSCValue* newArray(int length);
    JSCValue* newFunction(const CefString& name, CefRefPtr<CefV8Handler> handler);
    JSCValue* newDate(double ms);
    // The record of an object made by the calls above, or null.
    NativeRecord* recordOf(JSCValue* object);
    NativeRecord* record(uint64_t id);
    // The record behind a native callback's data, with its context; null once released.
    static JsContext* ofCallback(void* data, NativeRecord** record);

    // The engine's helper operations, taken from the context at attach.
    enum class Op {
        Get,
        Has,
        Delete,
        Apply,
        Set,
        Accessor,
        Keys,
        DateValue,
        IsDate,
        Tag,
        RecordId,
        DateType,
        OwnEval,
        ErrorType,
        Throw,
        EmptyDocument,
        Count
    };
    JSCValue* op(Op which) const { return ops_[static_cast<size_t>(which)]; }
    // Calls `function` with `args` (borrowed), this context current; the result (transfer full) or,
    // when it threw, null with `thrown` holding the exception (a new reference).
    JSCValue* call(JSCValue* function, const std::vector<JSCValue*>& args, JSCException** thrown);
    // An exception native code caught from script: the reporter hears of it as uncaught.
    void reportThrown(JSCException* exception);
    ExceptionData describe(JSCException* exception);
    // The stack of the running script, innermost first, at most `limit` frames.
    std::vector<StackFrameData> currentStack(int limit);

    // JavaScriptCore's C API over this context, for the tree builder: the C API's context, a value's
    // C API form (borrowed: the GLib value keeps it alive), and a GLib value (transfer full) of a C
    // API value, null when the context is released.
    JSGlobalContextRef apiContext() const;
    static JSValueRef apiValue(JSCValue* value);
    JSCValue* glibValue(JSValueRef value);

    // The tree builders at work in this context, which let go of their values when it is released.
    void addBuilder(V8TreeBuilder* builder) { builders_.push_back(builder); }
    void removeBuilder(V8TreeBuilder* builder);

    // Hands an uncaught exception to the error reporter, if any.
    void report(ErrorReport report);
    // The callback data of a native function serving record `id` (0: serving the context itself).
    void* callbackData(uint64_t id) const;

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
    bool installHelpers();
    uint64_t addRecord(NativeRecord record);
    // A keeper whose collection frees record `id`: it lives exactly as long as the object.
    JSCValue* keeper(uint64_t id);
    // Tags `made` (transfer full) with record `id`, kept by a keeper of its own or, for a native
    // function, by itself; null (the record dropped) when that fails.
    JSCValue* tagged(JSCValue* made, uint64_t id, bool keepsItself);
    void drainPendingSlots();

    JSCContext* jsc_ = nullptr;
    std::atomic<bool> valid_{true};
    uint32_t serial_ = 0;
    CefRefPtr<CefBrowser> browser_;
    CefRefPtr<CefFrame> frame_;
    std::vector<JSCValue*> ops_;
    JSCValue* errorListener_ = nullptr;
    JSCValue* taker_ = nullptr;  // a native function that keeps its argument as taken_ (glibValue)
    JSCValue* taken_ = nullptr;
    std::function<void(ErrorReport)> reporter_;

    std::vector<JSCValue*> slots_;
    std::vector<uint32_t> freeSlots_;
    std::mutex pendingMutex_;  // guards pendingFree_ and, for writes, valid_ against late releases
    std::vector<uint32_t> pendingFree_;
    std::atomic<bool> hasPending_{false};

    std::vector<V8TreeBuilder*> builders_;
    std::unordered_map<uint64_t, NativeRecord> records_;
    uint64_t nextRecord_ = 1;
    CefString runningName_;  // the top-level script being run, if any
    std::u16string runningSource_;
    int runningFirstLine_ = 1;
    int enterCount_ = 0;
    bool replaced_ = false;
    IMPLEMENT_REFCOUNTING(JsContext);
};

}  // namespace cef_engine
