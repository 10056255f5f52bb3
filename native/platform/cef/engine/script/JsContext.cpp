/*
 * Ties a JSCContext to the engine's script context and keeps the native side of the objects made
 * for it. attach registers the context and installs helper closures; later object operations go
 * through call() with one of them. Script objects are held in numbered slots, and native handlers
 * and accessors in records that script reaches through a packed serial and id. Collected objects
 * are noted at once, but their records are freed later by freeCollectedRecords. release() undoes
 * all of this once, and afterwards callbacks and values that still name the context find nothing.
 */
#include "cef/engine/script/JsContext.h"

#include <JavaScriptCore/JavaScript.h>
#include <jsc/jsc.h>

#include <algorithm>
#include <utility>

#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/Tasks.h"
#include "cef/engine/script/AccessorTrampoline.h"
#include "cef/engine/script/ContextScope.h"
#include "cef/engine/script/HandlerTrampoline.h"
#include "cef/engine/script/JsText.h"
#include "cef/engine/script/ScriptThread.h"
#include "cef/engine/script/V8TreeBuilder.h"
#include "cef/engine/script/V8ValueImpl.h"

// JavaScriptCore's GLib library keeps each JSCContext and JSCValue over a context and a value of
// its C API, and exports these accessors (which WebKit's own libraries use) without declaring them
// in its headers.
JSGlobalContextRef jscContextGetJSContext(JSCContext*);
JSValueRef jscValueGetJSValue(JSCValue*);

namespace cef_engine {
namespace {

static_assert(sizeof(void*) >= 8, "callback data packs a context serial and a record id");

// The engine's own operations on the page's objects. Every intrinsic is taken when the context is
// attached, before the page runs, and reached only through these closures, so nothing the page
// redefines later (Reflect, the prototypes' methods, a setter on Object.prototype, an index setter
// on Array.prototype, Error) is consulted. Property descriptors have no prototype for the same
// reason. The document's own eval stays bound to its global scope when WebKit gives the frame's
// window to the next document.
const char kHelpers[] = R"JS((function (getter, setter) {
'use strict';
var R = Reflect, apply = R.apply, gopd = R.getOwnPropertyDescriptor, define = R.defineProperty, rset = R.set;
var hasOwn = Object.prototype.hasOwnProperty, getTime = Date.prototype.getTime, ownEval = eval;
var wmGet = WeakMap.prototype.get, wmSet = WeakMap.prototype.set, tags = new WeakMap();
var doc = typeof document === 'object' && document !== null && typeof Node === 'function' ? document : null;
var removeChild = doc ? Node.prototype.removeChild : null, lastChild = doc ? gopd(Node.prototype, 'lastChild').get : null;
function own(o, k) { return apply(hasOwn, o, [k]); }
function data(v, a) {
    return { __proto__: null, value: v, writable: !(a & 1), enumerable: !(a & 2), configurable: !(a & 4) };
}
return [
    R.get, R.has, R.deleteProperty, apply,
    function (o, k, v, a) {
        var d = gopd(o, k);
        if (d !== undefined && (own(d, 'get') || !d.configurable)) {
            if (!own(d, 'get') && !d.writable) return false;
            return rset(o, k, v);
        }
        return define(o, k, data(v, a));
    },
    function (o, k, id, a) {
        var d = gopd(o, k);
        if (d !== undefined && !d.configurable) return false;
        return define(o, k, { __proto__: null, enumerable: !(a & 2), configurable: !(a & 4),
                              get: function () { return getter(id, k, this); },
                              set: (a & 1) ? undefined : function (v) { setter(id, k, this, v); } });
    },
    function (o) { var k = []; for (var p in o) define(k, k.length, data(p, 0)); return k; },
    function (o) { return apply(getTime, o, []); },
    function (o) { try { apply(getTime, o, []); return true; } catch (e) { return false; } },
    function (o, id, keeper) { apply(wmSet, tags, [o, { __proto__: null, id: id, keeper: keeper }]); return o; },
    function (o) { var e = apply(wmGet, tags, [o]); return e === undefined ? 0 : e.id; },
    Date,
    function (code) { return ownEval(code); },
    Error,
    function (e) { throw e; },
    function (current) {
        if (!doc || doc === current) return;
        var pending = { __proto__: null }, count = 0, node = doc, child;
        for (;;) {
            while ((child = apply(lastChild, node, [])) !== null) {
                apply(removeChild, node, [child]);
                pending[count++] = child;
            }
            if (count === 0) return;
            node = pending[--count];
            pending[count] = undefined;
        }
    }
];
}))JS";

// The script thread's state (there is one script thread per process). Not thread_local: a context
// may be released from an exit handler, after the thread's own objects are gone.
std::vector<JsContext*> g_stack;
// Both maps hold plain pointers without a reference; release() takes the context out of them
// before it can be deleted.
std::unordered_map<JSCContext*, JsContext*> g_byJsc;
// Callback data names a context by serial instead of by address, so a callback that outlives its
// context finds no entry here and never a dangling pointer.
std::unordered_map<uint32_t, JsContext*> g_bySerial;
// JSCContexts let go of while their script was still running, unref'd between tasks.
std::vector<JSCContext*> g_doomed;
std::atomic<uint32_t> g_nextSerial{1};

// Objects the script engine collected, as (serial, record id): noted by a destroy notification,
// which may come in the middle of any script call, and freed between tasks.
std::mutex g_collectedMutex;
std::vector<std::pair<uint32_t, uint64_t>> g_collected;
// Objects native code made whose collection the script engine has not told yet (any context).
std::atomic<size_t> g_uncollected{0};

// Serial 3 and id 5 become 0x0000000300000005. The id must fit the low 32 bits, which addRecord
// ensures by refusing larger ones. Id 0 names the context alone, without a record.
void* pack(uint32_t serial, uint64_t id) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>((static_cast<uint64_t>(serial) << 32) | id));
}

void unpack(void* data, uint32_t& serial, uint64_t& id) {
    uint64_t bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data));
    serial = static_cast<uint32_t>(bits >> 32);
    id = bits & 0xFFFFFFFFu;
}

// Touches no record itself: destroying one can run client destructors, which must not happen in
// the middle of a script call. The note that finds the list empty posts the task; once
// freeCollectedRecords has swapped the list out, the next note posts again.
void noteCollected(void* data) {
    g_uncollected.fetch_sub(1, std::memory_order_relaxed);
    uint32_t serial;
    uint64_t id;
    unpack(data, serial, id);
    bool first;
    {
        std::lock_guard<std::mutex> lock(g_collectedMutex);
        first = g_collected.empty();
        g_collected.emplace_back(serial, id);
    }
    // Freed between tasks: a page that runs only its own timers and events would otherwise keep
    // them until the renderer next has a task of its own. No queue (a test's own context): the
    // caller frees them.
    if (first) postFunction(TID_RENDERER, [] { deleteCollectedObjects(); });
}

// Does nothing when called. The function it backs exists for its destroy notification, which fires
// when script collects it.
void keeperCall(GPtrArray*, gpointer) {}

// `taken` is the address of the context's taken_. The argument is borrowed for the call, so a
// reference is added for glibValue to hand on.
void takeValue(JSCValue* value, gpointer taken) { *static_cast<JSCValue**>(taken) = JSC_VALUE(g_object_ref(value)); }

// The page's `error` event: an exception its own code left uncaught.
JSCValue* errorEvent(GPtrArray* args, gpointer data) {
    JsContext* ctx = JsContext::ofCallback(data, nullptr);
    JSCContext* jsc = jsc_context_get_current();
    if (!ctx || args->len < 1) return jsc_value_new_undefined(jsc);
    CefRefPtr<JsContext> keep = ctx;
    JSCValue* event = static_cast<JSCValue*>(args->pdata[0]);
    // Reads through the helper taken at attach, not through anything the page may have redefined.
    // A getter that throws counts as a missing property: its exception is dropped and null
    // returned. A non-null result belongs to the caller.
    auto read = [&](JSCValue* object, const char* name) -> JSCValue* {
        if (!object || !jsc_value_is_object(object)) return nullptr;
        JSCValue* key = jsc_value_new_string(jsc, name);
        JSCException* thrown = nullptr;
        JSCValue* value = ctx->call(ctx->op(JsContext::Op::Get), {object, key}, &thrown);
        g_object_unref(key);
        if (thrown) g_object_unref(thrown);
        return value;
    };
    auto text = [&](JSCValue* object, const char* name) {
        JSCValue* v = read(object, name);
        std::u16string s = v ? scriptStringText(v) : std::u16string();
        g_clear_object(&v);
        return s;
    };
    auto number = [&](JSCValue* object, const char* name) {
        JSCValue* v = read(object, name);
        int n = v && jsc_value_is_number(v) ? jsc_value_to_int32(v) : 0;
        g_clear_object(&v);
        return n;
    };
    ErrorReport r;
    std::u16string message = text(event, "message");
    const std::u16string prefix = u"Uncaught ";
    // The prefix is added just where it is absent, so "x is not defined" becomes "Uncaught x is
    // not defined" and a message that already has it stays as it is.
    r.exception.message = message.compare(0, prefix.size(), prefix) == 0 ? message : prefix + message;
    r.exception.resourceName = text(event, "filename");
    r.exception.line = number(event, "lineno");
    int column = number(event, "colno");
    // The event counts columns from 1 and the report from 0: colno 5 gives start 4 and end 5. A
    // missing colno reads as 0 and gives 0 and 1.
    r.exception.startColumn = column > 0 ? column - 1 : 0;
    r.exception.endColumn = r.exception.startColumn + 1;
    JSCValue* error = read(event, "error");
    std::u16string stack = text(error, "stack");
    g_clear_object(&error);
    r.frames = parseStackText(CefString(stack).ToString(), -1);
    ctx->report(std::move(r));
    return jsc_value_new_undefined(jsc);
}

JSCValue* newErrorListener(JSCContext* context, void* data) {
    return jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(errorEvent), data, nullptr, JSC_TYPE_VALUE);
}

// Captures every exception script throws into native code while it lives, instead of leaving it
// pending in the context (where it would be thrown into whichever script runs next).
class Catch {
public:
    // Handlers form a stack in the JSCContext, and the destructor pops the top one, so Catch
    // objects on one context must end in the reverse order of their making. The context pointer is
    // copied, which lets the destructor pop its handler even after release() has cleared jsc_.
    explicit Catch(JSCContext* context) : context_(context) {
        jsc_context_push_exception_handler(context, &Catch::handle, this, nullptr);
    }
    ~Catch() {
        jsc_context_pop_exception_handler(context_);
        if (exception_) g_object_unref(exception_);
    }
    JSCException* exception() const { return exception_; }
    // Hands the reference to the caller, who must unref it; the destructor then has nothing left
    // to drop.
    JSCException* take() { return std::exchange(exception_, nullptr); }

private:
    static void handle(JSCContext*, JSCException* exception, gpointer self) {
        Catch* c = static_cast<Catch*>(self);
        // The first exception is kept and later ones are ignored, so the report names the original
        // cause.
        if (!c->exception_) c->exception_ = JSC_EXCEPTION(g_object_ref(exception));
    }
    JSCContext* context_;
    JSCException* exception_ = nullptr;
};

}  // namespace

JsContext::JsContext(JSCContext* context, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame)
    : jsc_(JSC_CONTEXT(g_object_ref(context))),
      serial_(g_nextSerial.fetch_add(1)),
      browser_(browser),
      frame_(frame) {}

JsContext::~JsContext() {
    // Released on the script thread before the last reference goes; one that never was (the
    // renderer ending abnormally) must still not leave its references behind.
    if (jsc_) release();
}

// Gives null off the script thread, for a null context, or when the helpers fail to install. A
// JSCContext has one JsContext at a time: an earlier one is released first, so that its functions
// answer undefined and its map entries are gone before the new ones go in. The shared pointer owns
// one CEF reference, and its deleter gives that back instead of deleting the object.
std::shared_ptr<JsContext> JsContext::attach(JSCContext* context, CefRefPtr<CefBrowser> browser,
                                             CefRefPtr<CefFrame> frame) {
    if (!context || !onScriptThread()) return nullptr;
    auto old = g_byJsc.find(context);
    if (old != g_byJsc.end()) old->second->release();
    JsContext* created = new JsContext(context, browser, frame);
    created->AddRef();
    std::shared_ptr<JsContext> shared(created, [](JsContext* c) { c->Release(); });
    g_byJsc[context] = created;
    g_bySerial[created->serial_] = created;
    if (!created->installHelpers()) {
        log(LOGSEVERITY_ERROR, "the engine's script helpers failed to install");
        created->release();
        return nullptr;
    }
    return shared;
}

std::shared_ptr<JsContext> JsContext::of(JSCContext* context) {
    if (!onScriptThread()) return nullptr;
    auto it = g_byJsc.find(context);
    if (it == g_byJsc.end() || !it->second->valid()) return nullptr;
    JsContext* found = it->second;
    found->AddRef();
    return std::shared_ptr<JsContext>(found, [](JsContext* c) { c->Release(); });
}

// The script evaluates to a factory, which is called with the native accessor getter and setter
// and returns the array of operations. An operation's place in that array is its Op value, so the
// array in kHelpers and the enum must change together. This has to run before any page script,
// because the factory captures the built-ins as they are at that moment.
bool JsContext::installHelpers() {
    Catch c(jsc_);
    JSCValue* factory = jsc_context_evaluate_with_source_uri(jsc_, kHelpers, -1, kEngineScriptUrl, 1);
    JSCValue* getter = newAccessorGetter(jsc_, callbackData(0));
    JSCValue* setter = newAccessorSetter(jsc_, callbackData(0));
    JSCValue* list = nullptr;
    if (factory && jsc_value_is_function(factory) && !c.exception())
        list = jsc_value_function_call(factory, JSC_TYPE_VALUE, getter, JSC_TYPE_VALUE, setter, G_TYPE_NONE);
    g_clear_object(&factory);
    g_object_unref(getter);
    g_object_unref(setter);
    bool ok = list && jsc_value_is_array(list) && !c.exception();
    for (size_t i = 0; ok && i < static_cast<size_t>(Op::Count); ++i) {
        JSCValue* op = jsc_value_object_get_property_at_index(list, static_cast<guint>(i));
        ok = op && jsc_value_is_function(op);
        // Stored even when it is not a function, so that the release() following a failed attach
        // drops its reference as well.
        ops_.push_back(op);
    }
    g_clear_object(&list);
    // glibValue calls this function to turn a C API value into a JSCValue; it writes into taken_,
    // so it must not be called after this object is gone.
    taker_ = jsc_value_new_function(jsc_, nullptr, G_CALLBACK(takeValue), &taken_, nullptr, G_TYPE_NONE, 1,
                                    JSC_TYPE_VALUE);
    return ok && taker_;
}

// May be called again: a null jsc_ marks a context already released. The order matters. The
// context first stops being valid and leaves the maps, so nothing that runs during the teardown
// can reach it; then builders, slots and helpers go, and the client's objects last.
void JsContext::release() {
    if (!jsc_) return;
    {
        // valid_ changes under the lock that releaseSlot takes on other threads. Such a thread
        // either queues its index before the list is cleared here or sees the context invalid and
        // queues nothing.
        std::lock_guard<std::mutex> lock(pendingMutex_);
        valid_.store(false, std::memory_order_release);
        pendingFree_.clear();
    }
    auto byJsc = g_byJsc.find(jsc_);
    if (byJsc != g_byJsc.end() && byJsc->second == this) g_byJsc.erase(byJsc);
    g_bySerial.erase(serial_);
    std::vector<V8TreeBuilder*> builders;
    // Walked from a local copy, so a builder that calls removeBuilder while it is dropped does not
    // change the list under the loop.
    builders.swap(builders_);
    for (V8TreeBuilder* b : builders) b->drop();
    for (JSCValue* v : slots_)
        if (v) g_object_unref(v);
    slots_.clear();
    freeSlots_.clear();
    for (JSCValue* v : ops_)
        if (v) g_object_unref(v);
    ops_.clear();
    g_clear_object(&errorListener_);
    g_clear_object(&taker_);
    // The client's handlers, accessors and user data go last, when nothing of the context answers
    // any more: their destructors may use script values.
    std::unordered_map<uint64_t, NativeRecord> records;
    records.swap(records_);
    std::function<void(ErrorReport)> reporter;
    reporter.swap(reporter_);
    browser_ = nullptr;
    frame_ = nullptr;
    JSCContext* context = std::exchange(jsc_, nullptr);
    // A context still on the stack has callers further up that will use its JSCContext, for
    // instance to pop a Catch handler. Its reference is parked in g_doomed and dropped by
    // freeCollectedRecords.
    if (std::find(g_stack.begin(), g_stack.end(), this) != g_stack.end()) {
        g_doomed.push_back(context);
    } else {
        g_object_unref(context);
    }
    records.clear();
}

void* JsContext::callbackData(uint64_t id) const { return pack(serial_, id); }

// Null off the script thread or once the context is released. `record` is set to null for id 0 and
// for a record already freed, so callers test it separately. The record belongs to records_: a
// caller about to run client code should copy what it needs first.
JsContext* JsContext::ofCallback(void* data, NativeRecord** record) {
    uint32_t serial;
    uint64_t id;
    unpack(data, serial, id);
    if (record) *record = nullptr;
    if (!onScriptThread()) return nullptr;
    auto it = g_bySerial.find(serial);
    if (it == g_bySerial.end() || !it->second->valid()) return nullptr;
    if (record && id) *record = it->second->record(id);
    return it->second;
}

// Must run between tasks, with no script of a doomed context still on the call stack, because it
// drops the last references kept for those contexts.
void JsContext::freeCollectedRecords() {
    std::vector<std::pair<uint32_t, uint64_t>> collected;
    {
        std::lock_guard<std::mutex> lock(g_collectedMutex);
        collected.swap(g_collected);
    }
    for (const auto& c : collected) {
        auto it = g_bySerial.find(c.first);
        // The context was released in the meantime, and its records went with it.
        if (it == g_bySerial.end()) continue;
        auto record = it->second->records_.find(c.second);
        if (record == it->second->records_.end()) continue;
        // Moved out before the erase, so the client's destructors run at the end of the loop body,
        // when the map is consistent again and may be changed by them.
        NativeRecord gone = std::move(record->second);
        it->second->records_.erase(record);
    }
    std::vector<JSCContext*> doomed;
    doomed.swap(g_doomed);
    for (JSCContext* context : doomed) g_object_unref(context);
}

size_t JsContext::uncollectedObjects() { return g_uncollected.load(std::memory_order_relaxed); }

JsContext* JsContext::current() { return g_stack.empty() ? nullptr : g_stack.back(); }

JsContext* JsContext::usableCurrent() {
    if (!onScriptThread()) return nullptr;
    JsContext* c = current();
    return c && c->valid() ? c : nullptr;
}

std::vector<JsContext*>& JsContext::stack() { return g_stack; }

bool JsContext::IsValid() { return onScriptThread() && valid(); }

CefRefPtr<CefBrowser> JsContext::GetBrowser() { return IsValid() ? browser_ : nullptr; }

CefRefPtr<CefFrame> JsContext::GetFrame() { return IsValid() ? frame_ : nullptr; }

CefRefPtr<CefV8Value> JsContext::GetGlobal() {
    if (!IsValid()) return nullptr;
    JSCValue* global = jsc_context_get_global_object(jsc_);
    CefRefPtr<CefV8Value> value = wrap(global);
    g_object_unref(global);
    return value;
}

// Each entry takes a reference and raises the count, and needs its own Exit. The same context may
// be on the stack several times.
bool JsContext::Enter() {
    if (!IsValid()) return false;
    g_stack.push_back(this);
    AddRef();
    ++enterCount_;
    return true;
}

// Does not ask for a valid context, since one released while entered must still be left. The
// reference is dropped last because it may be the one that keeps this object alive.
bool JsContext::Exit() {
    if (!onScriptThread() || enterCount_ == 0) return false;
    auto it = std::find(g_stack.rbegin(), g_stack.rend(), this);
    // Removes the topmost entry of this context, even when another lies above it: leaving A on the
    // stack A, B, A erases index 2, and on A, B index 0. A reverse iterator's base() is one past
    // its element, hence the step before converting.
    if (it != g_stack.rend()) g_stack.erase(std::next(it).base());
    --enterCount_;
    Release();
    return true;
}

bool JsContext::IsSame(CefRefPtr<CefV8Context> that) {
    return onScriptThread() && that && that.get() == static_cast<CefV8Context*>(this);
}

// False with an exception when the code throws; false without one when the context is invalid, or
// when the code itself released it. `retval` is set on success and null otherwise.
bool JsContext::Eval(const CefString& code, CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) {
    retval = nullptr;
    exception = nullptr;
    if (!IsValid()) return false;
    // The code may release this context and drop the other references to it; this one keeps the
    // members readable until the return.
    CefRefPtr<JsContext> keep = this;
    ContextScope scope(this);
    std::u16string source = code.ToString16();
    Catch c(jsc_);
    JSCValue* result = nullptr;
    // With replaced_ set, the source goes through the eval captured at attach, which stays bound
    // to this document's global scope. The direct way would use whatever global the JSCContext has
    // by now.
    if (replaced_) {
        JSCValue* text = newScriptString(jsc_, source);
        result = jsc_value_function_call(op(Op::OwnEval), JSC_TYPE_VALUE, text, G_TYPE_NONE);
        g_object_unref(text);
    } else {
        std::string utf8 = code.ToString();
        result = jsc_context_evaluate_with_source_uri(jsc_, utf8.data(), static_cast<gssize>(utf8.size()), nullptr, 1);
    }
    if (c.exception()) {
        g_clear_object(&result);
        exception = new V8ExceptionImpl(describeException(c.exception(), CefString(), source, 1));
        return false;
    }
    if (!valid() || !result) {
        g_clear_object(&result);
        return false;
    }
    retval = wrap(result);
    g_object_unref(result);
    return true;
}

bool JsContext::runScript(const CefString& code, const CefString& url, int line) {
    if (!IsValid()) return false;
    CefRefPtr<JsContext> keep = this;
    ContextScope scope(this);
    // Scripts can nest: one that is running may cause another to run here. What describe() reads
    // about the running script is saved and put back at the end, so an error of the outer script
    // is not described with the inner one's source and line.
    CefString outerName = runningName_;
    std::u16string outerSource = std::move(runningSource_);
    int outerFirstLine = runningFirstLine_;
    runningName_ = url;
    runningSource_ = code.ToString16();
    runningFirstLine_ = line < 1 ? 1 : line;
    std::string utf8 = code.ToString();
    std::string uri = url.ToString();
    JSCException* thrown = nullptr;
    {
        Catch c(jsc_);
        JSCValue* result = jsc_context_evaluate_with_source_uri(
            jsc_, utf8.data(), static_cast<gssize>(utf8.size()), uri.empty() ? nullptr : uri.c_str(),
            static_cast<guint>(line < 1 ? 1 : line));
        g_clear_object(&result);
        // Taken out so that the exception outlives the Catch. Reporting follows after the handler
        // is popped, and what the reporter's own scripts throw is then not caught here.
        thrown = c.take();
    }
    if (thrown && valid()) reportThrown(thrown);
    if (thrown) g_object_unref(thrown);
    runningName_ = outerName;
    runningSource_ = std::move(outerSource);
    runningFirstLine_ = outerFirstLine;
    // True means that nothing was thrown, even if the script released the context.
    return !thrown;
}

// `into` is the context whose script is calling, and the exception is left pending there, so the
// native function should return to script right after this. The Error is built with the
// constructor captured at attach, whatever the page has since made of its own.
void JsContext::throwError(JSCContext* into, const CefString& message) {
    JSCValue* text = newScriptString(jsc_, message.ToString16());
    JSCValue* error = nullptr;
    {
        Catch c(jsc_);
        error = jsc_value_constructor_call(op(Op::ErrorType), JSC_TYPE_VALUE, text, G_TYPE_NONE);
        if (c.exception()) g_clear_object(&error);
    }
    g_object_unref(text);
    // The GLib API throws only what it caught: the error is thrown once and caught to be thrown on.
    JSCException* thrown = nullptr;
    JSCValue* none = error ? call(op(Op::Throw), {error}, &thrown) : nullptr;
    g_clear_object(&none);
    g_clear_object(&error);
    if (thrown) {
        jsc_context_throw_exception(into, thrown);
        g_object_unref(thrown);
    } else {
        log(LOGSEVERITY_ERROR, "a native function's exception could not be made: thrown with its text cut");
        // The fallback takes a C string, so a message with a zero character ends there.
        jsc_context_throw(into, message.ToString().c_str());
    }
}

// The code must be zero-terminated, as its length is passed as -1. An exception is swallowed and
// answered with null, as is a context that becomes invalid during the run.
CefRefPtr<CefV8Value> JsContext::ownScript(const char* code) {
    if (!IsValid()) return nullptr;
    CefRefPtr<JsContext> keep = this;
    ContextScope scope(this);
    Catch c(jsc_);
    JSCValue* result = jsc_context_evaluate_with_source_uri(jsc_, code, -1, kEngineScriptUrl, 1);
    CefRefPtr<CefV8Value> value = result && !c.exception() && valid() ? wrap(result) : nullptr;
    g_clear_object(&result);
    return value;
}

// Names, source and first line are those of the script runScript is running at the moment, so this
// must be called before they are put back.
ExceptionData JsContext::describe(JSCException* exception) {
    return describeException(exception, runningName_, runningSource_, runningFirstLine_);
}

std::vector<StackFrameData> JsContext::currentStack(int limit) {
    if (!IsValid()) return {};
    CefRefPtr<JsContext> keep = this;
    Catch c(jsc_);
    // Evaluated under the engine's own name, so its frame is left out like the helpers'.
    JSCValue* stack = jsc_context_evaluate_with_source_uri(jsc_, "new Error().stack", -1, kEngineScriptUrl, 1);
    std::string text = stack && !c.exception() ? CefString(scriptStringText(stack)).ToString() : std::string();
    g_clear_object(&stack);
    return parseStackText(text, limit);
}

void JsContext::reportThrown(JSCException* exception) {
    if (!reporter_) return;
    ErrorReport r;
    r.exception = describe(exception);
    const char* stack = jsc_exception_get_backtrace_string(exception);
    // A thrown value without an error name is reported with no frames.
    if (stack && jsc_exception_get_name(exception)) r.frames = parseStackText(stack, -1);
    report(std::move(r));
}

void JsContext::report(ErrorReport r) {
    if (!reporter_ || !valid()) return;
    CefRefPtr<JsContext> keep = this;
    // Called through a copy, because the reporter may release the context, which swaps reporter_
    // out and destroys the function while it is running.
    std::function<void(ErrorReport)> reporter = reporter_;
    ContextScope scope(this);
    reporter(std::move(r));
}

void JsContext::installErrorReporter(std::function<void(ErrorReport)> reporter) {
    if (!IsValid()) return;
    reporter_ = std::move(reporter);
    // A second call replaces the reporter and keeps the listener, so an error is not reported
    // twice. If the global has no addEventListener, errorListener_ stays null and a later call
    // tries again.
    if (errorListener_) return;
    JSCValue* global = jsc_context_get_global_object(jsc_);
    JSCValue* name = jsc_value_new_string(jsc_, "addEventListener");
    JSCException* thrown = nullptr;
    JSCValue* add = call(op(Op::Get), {global, name}, &thrown);
    if (add && jsc_value_is_function(add)) {
        errorListener_ = newErrorListener(jsc_, callbackData(0));
        JSCValue* type = jsc_value_new_string(jsc_, "error");
        // The array has no free function and owns none of its elements, so dropping it leaves
        // `type` and the listener intact. The JSC array made from it is what Apply receives as its
        // argument list.
        GPtrArray* args = g_ptr_array_new();
        g_ptr_array_add(args, type);
        g_ptr_array_add(args, errorListener_);
        JSCValue* list = jsc_value_new_array_from_garray(jsc_, args);
        g_ptr_array_unref(args);
        JSCValue* done = call(op(Op::Apply), {add, global, list}, &thrown);
        g_clear_object(&done);
        g_object_unref(list);
        g_object_unref(type);
    }
    if (thrown) g_object_unref(thrown);
    g_clear_object(&add);
    g_object_unref(name);
    g_object_unref(global);
}

// Detaches the nodes of the document seen at attach, and does nothing when `current` is still that
// document. The helper keeps its own list of nodes to visit instead of recursing, so a deeply
// nested page does not use up the script stack.
void JsContext::emptyDocument(JSCValue* current) {
    if (ops_.empty()) return;
    JSCException* thrown = nullptr;
    JSCValue* result = call(op(Op::EmptyDocument), {current}, &thrown);
    g_clear_object(&result);
    if (thrown) {
        log(LOGSEVERITY_WARNING, "an old document could not be taken apart: " + describe(thrown).message.ToString());
        g_object_unref(thrown);
    }
}

// The common way into the helpers. The arguments stay the caller's. Either the result or `thrown`
// comes back as a reference the caller must drop, never both; both are null when the context is
// invalid, so a null result alone does not mean that script threw.
JSCValue* JsContext::call(JSCValue* function, const std::vector<JSCValue*>& args, JSCException** thrown) {
    *thrown = nullptr;
    if (!valid() || !function) return nullptr;
    CefRefPtr<JsContext> keep = this;
    ContextScope scope(this);
    Catch c(jsc_);
    JSCValue* result =
        jsc_value_function_callv(function, static_cast<guint>(args.size()), const_cast<JSCValue**>(args.data()));
    if (c.exception()) {
        g_clear_object(&result);
        *thrown = c.take();
        return nullptr;
    }
    return result;
}

// The argument stays the caller's. Primitives are copied into the new value, while an object gets
// a slot with a reference of its own, held until releaseSlot or release().
CefRefPtr<V8ValueImpl> JsContext::wrap(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value)) return new V8ValueImpl(this, V8ValueImpl::Type::Undefined);
    if (jsc_value_is_null(value)) return new V8ValueImpl(this, V8ValueImpl::Type::Null);
    if (jsc_value_is_boolean(value)) return V8ValueImpl::boolean(jsc_value_to_boolean(value), this);
    if (jsc_value_is_number(value)) return V8ValueImpl::number(jsc_value_to_double(value), this);
    if (jsc_value_is_string(value)) return V8ValueImpl::string(CefString(scriptStringText(value)), this);
    // Symbols and big integers have no form among the engine's values.
    if (!jsc_value_is_object(value)) return new V8ValueImpl(this, V8ValueImpl::Type::Undefined);
    drainPendingSlots();
    uint32_t index;
    JSCValue* held = JSC_VALUE(g_object_ref(value));
    // Freed slots are used before the list grows: with slots 0 to 2 taken and 1 freed, the next
    // object goes to 1 and the list stays at three. An index therefore names its object only until
    // it is released.
    if (!freeSlots_.empty()) {
        index = freeSlots_.back();
        freeSlots_.pop_back();
        slots_[index] = held;
    } else {
        index = static_cast<uint32_t>(slots_.size());
        slots_.push_back(held);
    }
    return V8ValueImpl::object(this, index);
}

// Values may be dropped on any thread, but slots_ belongs to the script thread. Elsewhere the
// index is queued, and the next wrap() of an object frees it. An index that is out of range or
// already empty is ignored.
void JsContext::releaseSlot(uint32_t index) {
    if (onScriptThread()) {
        if (valid() && index < slots_.size() && slots_[index]) {
            g_object_unref(std::exchange(slots_[index], nullptr));
            freeSlots_.push_back(index);
        }
        return;
    }
    std::lock_guard<std::mutex> lock(pendingMutex_);
    if (!valid()) return;
    pendingFree_.push_back(index);
    hasPending_.store(true, std::memory_order_release);
}

void JsContext::drainPendingSlots() {
    // The flag spares wrap() the lock in the usual case. It is cleared under the lock together
    // with the swap, so an index queued afterwards sets it again and is not missed.
    if (!hasPending_.load(std::memory_order_acquire)) return;
    std::vector<uint32_t> freed;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        freed.swap(pendingFree_);
        hasPending_.store(false, std::memory_order_release);
    }
    for (uint32_t index : freed) {
        if (index < slots_.size() && slots_[index]) {
            g_object_unref(std::exchange(slots_[index], nullptr));
            freeSlots_.push_back(index);
        }
    }
}

// Returns a new reference, or null when the value is refused. Primitives are made afresh in this
// context, so they may come from another one; an object is a handle into one context and is
// refused elsewhere. The cast relies on script values being V8ValueImpl objects.
JSCValue* JsContext::unwrap(CefV8Value* value) {
    V8ValueImpl* v = static_cast<V8ValueImpl*>(value);
    if (!valid() || !v || !v->usable()) {
        log(LOGSEVERITY_WARNING, "script value refused: it belongs to a released context");
        return nullptr;
    }
    switch (v->type()) {
    case V8ValueImpl::Type::Undefined: return jsc_value_new_undefined(jsc_);
    case V8ValueImpl::Type::Null: return jsc_value_new_null(jsc_);
    case V8ValueImpl::Type::Bool: return jsc_value_new_boolean(jsc_, v->boolValue());
    case V8ValueImpl::Type::Number: return jsc_value_new_number(jsc_, v->numberValue());
    case V8ValueImpl::Type::String: return newScriptString(jsc_, v->stringValue().ToString16());
    case V8ValueImpl::Type::Object: break;
    }
    if (v->context() != this) {
        log(LOGSEVERITY_WARNING, "script object refused: it belongs to another context");
        return nullptr;
    }
    return JSC_VALUE(g_object_ref(v->handle()));
}

// Returns 0 when the ids are used up, which callers must treat as failure. Ids are not handed out
// again within a context, so a late collection note cannot free a newer record.
uint64_t JsContext::addRecord(NativeRecord record) {
    // Record ids share the callback data with the context's serial.
    if (nextRecord_ > 0xFFFFFFFFu) return 0;
    uint64_t id = nextRecord_++;
    records_.emplace(id, std::move(record));
    return id;
}

JsContext::NativeRecord* JsContext::record(uint64_t id) {
    auto it = records_.find(id);
    return it == records_.end() ? nullptr : &it->second;
}

// Makes the function whose collection stands for that of the object with this id. The count goes
// up just for one that was made, to match the decrease in noteCollected.
JSCValue* JsContext::keeper(uint64_t id) {
    JSCValue* made = jsc_value_new_function_variadic(jsc_, nullptr, G_CALLBACK(keeperCall), callbackData(id),
                                                     noteCollected, G_TYPE_NONE);
    if (made) g_uncollected.fetch_add(1, std::memory_order_relaxed);
    return made;
}

// Takes over `made` and returns it, or drops it and the record when tagging throws. The weak map
// entry is what holds the keeper: when script collects the object, the entry goes, the keeper is
// collected next, and its notification leads to the record being freed. A function carries the
// notification itself, so its entry needs no keeper.
JSCValue* JsContext::tagged(JSCValue* made, uint64_t id, bool keepsItself) {
    JSCValue* keep = keepsItself ? jsc_value_new_undefined(jsc_) : keeper(id);
    JSCValue* idValue = jsc_value_new_number(jsc_, static_cast<double>(id));
    JSCException* thrown = nullptr;
    JSCValue* done = call(op(Op::Tag), {made, idValue, keep}, &thrown);
    g_clear_object(&done);
    g_object_unref(idValue);
    g_object_unref(keep);
    if (!thrown) return made;
    g_object_unref(thrown);
    g_object_unref(made);
    records_.erase(id);
    return nullptr;
}

JSCValue* JsContext::newObject(CefRefPtr<CefV8Accessor> accessor) {
    if (!valid()) return nullptr;
    NativeRecord r;
    r.accessor = accessor;
    uint64_t id = addRecord(std::move(r));
    return id ? tagged(jsc_value_new_object(jsc_, nullptr, nullptr), id, false) : nullptr;
}

JSCValue* JsContext::newArray(int length) {
    if (!valid() || length < 0) return nullptr;
    // The record starts empty; it gives the array an id that recordOf can find later.
    uint64_t id = addRecord(NativeRecord());
    if (!id) return nullptr;
    JSCValue* array = tagged(jsc_value_new_array(jsc_, G_TYPE_NONE), id, false);
    if (array && length > 0) {
        // Only the length: the elements stay holes, however long the array.
        JSCValue* n = jsc_value_new_number(jsc_, length);
        jsc_value_object_set_property(array, "length", n);
        g_object_unref(n);
    }
    return array;
}

JSCValue* JsContext::newFunction(const CefString& name, CefRefPtr<CefV8Handler> handler) {
    if (!valid() || !handler) return nullptr;
    NativeRecord r;
    r.name = name;
    r.handler = handler;
    // The record has to exist before the function, whose callback data carries its id.
    uint64_t id = addRecord(std::move(r));
    if (!id) return nullptr;
    // The function is its record's keeper: its destroy notification tells of its collection.
    JSCValue* made = newHandlerFunction(jsc_, name.ToString(), callbackData(id), noteCollected);
    if (!made) {
        records_.erase(id);
        return nullptr;
    }
    g_uncollected.fetch_add(1, std::memory_order_relaxed);
    return tagged(made, id, true);
}

JSCValue* JsContext::newDate(double ms) {
    if (!valid()) return nullptr;
    CefRefPtr<JsContext> keep = this;
    Catch c(jsc_);
    JSCValue* date = jsc_value_constructor_call(op(Op::DateType), G_TYPE_DOUBLE, ms, G_TYPE_NONE);
    if (c.exception()) g_clear_object(&date);
    return date;
}

// Null for objects not made here, for which the helper answers 0. The number is exact, as ids stay
// below 2^32 and a double holds whole numbers up to 2^53. The pointer is good until the record is
// erased.
JsContext::NativeRecord* JsContext::recordOf(JSCValue* object) {
    if (!valid()) return nullptr;
    JSCException* thrown = nullptr;
    JSCValue* id = call(op(Op::RecordId), {object}, &thrown);
    if (thrown) g_object_unref(thrown);
    NativeRecord* r = nullptr;
    if (id && jsc_value_is_number(id)) {
        double n = jsc_value_to_double(id);
        if (n >= 1) r = record(static_cast<uint64_t>(n));
    }
    g_clear_object(&id);
    return r;
}

JSGlobalContextRef JsContext::apiContext() const { return jscContextGetJSContext(jsc_); }

JSValueRef JsContext::apiValue(JSCValue* value) { return jscValueGetJSValue(value); }

// Turns a C API value into a GLib one by passing it to taker_: the library wraps the argument for
// the call, and takeValue stores a reference in taken_. The caller owns the result, which is null
// when the call did not reach takeValue.
JSCValue* JsContext::glibValue(JSValueRef value) {
    if (!valid()) return nullptr;
    JSValueRef thrown = nullptr;
    JSObjectCallAsFunction(apiContext(), const_cast<JSObjectRef>(apiValue(taker_)), nullptr, 1, &value, &thrown);
    return std::exchange(taken_, nullptr);
}

// A builder that is not in the list is ignored.
void JsContext::removeBuilder(V8TreeBuilder* builder) {
    builders_.erase(std::remove(builders_.begin(), builders_.end(), builder), builders_.end());
}

}  // namespace cef_engine
