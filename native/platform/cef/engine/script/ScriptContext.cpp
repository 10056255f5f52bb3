/*
 * Runs script in a QJSEngine and presents its values through CEF's V8 interfaces. Function calls
 * go through invoke(), which learns of a throw because the script side catches it and reports it
 * by way of ScriptBridge to noteThrown(); whole scripts go through runScript(). Objects handed out
 * live in numbered slots, so a handle dropped on another thread only queues its number and the
 * renderer thread frees the value. After release() the context object may live on through
 * references, but it has no engine and answers as invalid.
 */
#include "cef/engine/script/ScriptContext.h"

#include <QCoreApplication>
#include <QJSEngine>

#include "cef/cef_render_process_handler.h"
#include "cef/engine/renderer/RendererServices.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/runtime/Tasks.h"
#include "cef/engine/script/ContextScope.h"
#include "cef/engine/script/EngineScripts.h"
#include "cef/engine/script/NativeRecord.h"
#include "cef/engine/script/QtText.h"
#include "cef/engine/script/ScriptBridge.h"
#include "cef/engine/script/ScriptThread.h"
#include "cef/engine/script/V8TreeBuilder.h"
#include "cef/engine/script/V8ValueImpl.h"

namespace cef_engine {
namespace {

// The entered contexts, innermost last. One context may appear several times, and each entry is
// backed by a reference taken in Enter().
std::vector<ScriptContext*> g_stack;  // renderer thread

}  // namespace

ScriptContext::ScriptContext(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame)
    : browser_(browser), frame_(frame), engine_(new QJSEngine) {
    bridge_ = new ScriptBridge(this);
    // As a child of the engine the bridge is deleted with it and is not subject to garbage
    // collection.
    bridge_->setParent(engine_.get());
    QJSValue factory = engine_->evaluate(engineScriptText(EngineScript::Helpers),
                                         engineScriptName(EngineScript::Helpers), 1);
    helpers_ = factory.call({engine_->newQObject(bridge_)});
    if (!helpers_.isObject())
        log(LOGSEVERITY_ERROR, "the engine's helper script failed: " + helpers_.toString().toStdString());
    global_ = engine_->globalObject();
    addScriptEngine(engine_.get());
}

ScriptContext::~ScriptContext() {
    // A context is released on the renderer thread before its last reference goes; one that never
    // was (the renderer ending abnormally) still must not leave its engine behind.
    if (engine_) release();
}

// Ends the context while others may still refer to it. A second call finds engine_ empty and
// returns.
void ScriptContext::release() {
    if (!engine_) return;
    {
        // The flag changes under the same lock that releaseSlot() takes on other threads, so such
        // a thread either queues its index before this and has it cleared here, or sees the
        // context invalid and queues nothing.
        std::lock_guard<std::mutex> lock(pendingMutex_);
        valid_.store(false, std::memory_order_release);
        pendingFree_.clear();
    }
    removeScriptEngine(engine_.get());
    std::set<NativeRecord*> records;
    // The loop runs over a local set, so a change to records_ during detach() cannot disturb it.
    // The builders below are treated the same way.
    records.swap(records_);
    for (NativeRecord* r : records) r->detach();
    std::set<V8TreeBuilder*> builders;
    builders.swap(builders_);
    for (V8TreeBuilder* b : builders) b->drop();
    // The stored script values are let go while their engine still exists.
    slots_.clear();
    freeSlots_.clear();
    helpers_ = QJSValue();
    global_ = QJSValue();
    thrownValue_ = QJSValue();
    sources_.clear();
    browser_ = nullptr;
    frame_ = nullptr;
    bool inUse = false;
    for (ScriptContext* c : g_stack) inUse = inUse || c == this;
    if (inUse) {
        // Script of this context is still on the stack (a native callback made the frame commit a
        // new document): stop it, and delete the engine once the running task is over.
        engine_->setInterrupted(true);
        // Taking the engine out leaves engine_ null, so the destructor does not release again. The
        // empty task's only job is to hold the last reference until it has run.
        std::shared_ptr<QJSEngine> doomed(engine_.release());
        postFunction(TID_RENDERER, [doomed] {});
    } else {
        engine_.reset();
    }
    // Objects waiting on deleteLater() are deleted now and not at some later turn of the event
    // loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Adds the thread check that valid() alone does not make.
bool ScriptContext::IsValid() { return onScriptThread() && valid(); }

CefRefPtr<CefBrowser> ScriptContext::GetBrowser() { return IsValid() ? browser_ : nullptr; }

CefRefPtr<CefFrame> ScriptContext::GetFrame() { return IsValid() ? frame_ : nullptr; }

CefRefPtr<CefV8Value> ScriptContext::GetGlobal() {
    if (!IsValid()) return nullptr;
    return wrap(global_);
}

bool ScriptContext::Enter() {
    if (!IsValid()) return false;
    g_stack.push_back(this);
    // The stack holds a bare pointer, so this reference keeps the context alive until the matching
    // Exit().
    AddRef();
    ++enterCount_;
    return true;
}

// Does not ask for a valid context: one that was released while entered must still be taken off
// the stack.
bool ScriptContext::Exit() {
    if (!onScriptThread() || enterCount_ == 0) return false;
    // Searches from the top and removes one entry, since contexts need not be left in the order
    // they were entered. With A, B, A on the stack, leaving A gives A, B; with A, B, it gives B.
    for (size_t i = g_stack.size(); i-- > 0;) {
        if (g_stack[i] == this) {
            g_stack.erase(g_stack.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    --enterCount_;
    // This may delete the context, so no member may be touched after it.
    Release();
    return true;
}

bool ScriptContext::IsSame(CefRefPtr<CefV8Context> that) {
    return onScriptThread() && that && that.get() == static_cast<CefV8Context*>(this);
}

bool ScriptContext::Eval(const CefString& code, CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) {
    retval = nullptr;
    exception = nullptr;
    if (!IsValid()) return false;
    // The script can make native code drop the last outside reference, so one is held for the
    // length of the call.
    CefRefPtr<ScriptContext> keep = this;
    ContextScope scope(this);
    bool threw = false;
    QJSValue error;
    QJSValue result = invoke(helper("evaluate"), {QJSValue(toQString(code))}, threw, &error);
    if (threw) {
        exception = new V8ExceptionImpl(describe(error));
        return false;
    }
    // The script ran without a throw but the context was released meanwhile, so there is no engine
    // left to wrap the result for. The caller gets false and no exception.
    if (!valid()) return false;
    retval = wrap(result);
    return true;
}

QJSValue ScriptContext::helper(const char* name) const { return helpers_.property(QString::fromLatin1(name)); }

// Calls a script function and learns whether it threw from the flag that noteThrown() sets, not
// from the result. The function must therefore be one whose throws are caught and passed to the
// bridge.
QJSValue ScriptContext::invoke(QJSValue function, const QJSValueList& args, bool& threw, QJSValue* error) {
    // Calls nest when script calls native code that calls script again. Saving and restoring keeps
    // an inner throw, already handled there, from being taken for a throw of the outer call.
    bool savedThrown = thrown_;
    QJSValue savedValue = thrownValue_;
    thrown_ = false;
    thrownValue_ = QJSValue();
    QJSValue result = function.call(args);
    threw = thrown_;
    if (error) *error = thrownValue_;
    thrown_ = savedThrown;
    thrownValue_ = savedValue;
    return threw ? QJSValue() : result;
}

void ScriptContext::noteThrown(const QJSValue& error) {
    thrown_ = true;
    thrownValue_ = error;
}

NativeRecord* ScriptContext::recordOf(const QJSValue& object) const {
    if (!valid()) return nullptr;
    QJSValue r = helper("record").call({object});
    // An object without a record gives null, as the helper's answer is then not a NativeRecord.
    return qobject_cast<NativeRecord*>(r.toQObject());
}

CefRefPtr<V8ValueImpl> ScriptContext::wrap(const QJSValue& value) {
    // Primitives carry their value in the handle itself and take no slot.
    if (value.isUndefined() || value.isNull() || value.isBool() || value.isNumber() || value.isString())
        return V8ValueImpl::ofPrimitive(value, this);
    // Indexes queued by other threads are taken in first, so they can be used again before slots_
    // grows.
    drainPendingSlots();
    uint32_t index;
    if (!freeSlots_.empty()) {
        index = freeSlots_.back();
        freeSlots_.pop_back();
        // With slots 0 to 2 in use and 1 freed, the next object goes into 1; with none free it
        // becomes 3. Slots never move, so an index stays good until its handle gives it up.
        slots_[index] = value;
    } else {
        index = static_cast<uint32_t>(slots_.size());
        slots_.push_back(value);
    }
    CefRefPtr<V8ValueImpl> v = new V8ValueImpl(this, V8ValueImpl::Type::Object);
    v->setObject(index, value.isArray(), value.isCallable(), value.isDate());
    return v;
}

// Called when a handle lets go of its object, on whatever thread that happens. Script values may
// be touched only on the renderer thread, so elsewhere the index is just queued.
void ScriptContext::releaseSlot(uint32_t index) {
    if (onScriptThread()) {
        if (valid()) {
            slots_[index] = QJSValue();
            freeSlots_.push_back(index);
        }
        return;
    }
    std::lock_guard<std::mutex> lock(pendingMutex_);
    // Checked under the lock, because release() clears the queue and the flag together.
    if (!valid()) return;
    pendingFree_.push_back(index);
    hasPending_.store(true, std::memory_order_release);
}

void ScriptContext::drainPendingSlots() {
    // Spares the lock in the usual case that nothing is queued.
    if (!hasPending_.load(std::memory_order_acquire)) return;
    std::vector<uint32_t> freed;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        freed.swap(pendingFree_);
        // Reset under the lock, so an index queued right afterwards raises the flag again and is
        // not overlooked.
        hasPending_.store(false, std::memory_order_release);
    }
    for (uint32_t index : freed) {
        slots_[index] = QJSValue();
        freeSlots_.push_back(index);
    }
}

bool ScriptContext::unwrap(CefV8Value* value, QJSValue& out) {
    V8ValueImpl* v = static_cast<V8ValueImpl*>(value);
    if (!v || !v->usable()) {
        log(LOGSEVERITY_WARNING, "script value refused: it belongs to a released context");
        return false;
    }
    // A primitive is independent of any engine and may come from another context; an object may
    // not, as its slot index means something only in its own.
    if (v->type() != V8ValueImpl::Type::Object) {
        out = v->primitive();
        return true;
    }
    if (v->context() != this) {
        log(LOGSEVERITY_WARNING, "script object refused: it belongs to another context");
        return false;
    }
    out = v->objectHandle();
    return true;
}

bool ScriptContext::runScript(const QString& code, const CefString& name, int line) {
    if (!IsValid()) return false;
    CefRefPtr<ScriptContext> keep = this;
    ContextScope scope(this);
    // The appended statement makes the completion value undefined unless the script threw, which
    // is how a thrown value is told from a script's last expression.
    CefString outer = runningScript_;
    // Kept for describe(), which blames this script when a thrown value names no place. The
    // previous name is put back afterwards because a script can cause another to run.
    runningScript_ = name;
    // The line break keeps a script that ends in a line comment from swallowing the added
    // statement.
    QJSValue result = engine_->evaluate(code + QStringLiteral("\n;void 0"), toQString(name), line);
    bool ok = result.isUndefined();
    // A context released during the run has nobody to report to, so the failure shows only in the
    // return value.
    if (!ok && valid()) reportUncaught(result);
    runningScript_ = outer;
    return ok;
}

void ScriptContext::keepSource(const CefString& name, const QString& text, int firstLine) {
    if (!valid()) return;
    std::vector<QString>& lines = sources_[name.ToString16()];
    // Blank lines stand in for what precedes the text: with firstLine 3 two are added, so the
    // first line of text has index 2 and line numbers from the engine fit without conversion.
    lines.assign(static_cast<size_t>(firstLine > 1 ? firstLine - 1 : 0), QString());
    for (const QString& line : text.split(QLatin1Char('\n'))) lines.push_back(line);
}

CefString ScriptContext::scriptName(const QString& engineName) const {
    // The engine turns a name without a scheme it knows into a "file:" URL.
    QString name = engineName;
    // A name the page really used, and whose source is kept, is left alone even if it starts with
    // "file:".
    if (name.startsWith(QLatin1String("file:")) && !sources_.count(fromQString(name).ToString16())) {
        QString bare = name.mid(5);
        if (sources_.count(fromQString(bare).ToString16()) || !bare.startsWith(QLatin1Char('/'))) name = bare;
    }
    return fromQString(name);
}

// Reads one "function@script:line" entry per line of text. A negative limit means no limit.
std::vector<StackFrameData> ScriptContext::parseStack(const QString& stack, int limit) const {
    std::vector<StackFrameData> frames;
    for (const QString& entry : stack.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (limit >= 0 && static_cast<int>(frames.size()) >= limit) break;
        int at = entry.indexOf(QLatin1Char('@'));
        int colon = entry.lastIndexOf(QLatin1Char(':'));
        if (at < 0 || colon <= at) continue;
        StackFrameData f;
        f.script = scriptName(entry.mid(at + 1, colon - at - 1));
        // Skipped frames do not count towards the limit, so a limit of 1 finds the topmost page
        // frame even below engine frames.
        if (isEngineScript(toQString(f.script))) continue;
        QString function = entry.left(at);
        // The engine's name for top-level code is not a function name, so the field stays empty.
        if (function != QLatin1String("%entry")) f.function = fromQString(function);
        f.line = entry.mid(colon + 1).toInt();
        frames.push_back(f);
    }
    return frames;
}

std::vector<StackFrameData> ScriptContext::currentStack(int limit) {
    if (!IsValid()) return {};
    QJSValue text = helper("stack").call();
    return parseStack(text.toString(), limit);
}

ExceptionData ScriptContext::describe(const QJSValue& error) {
    ExceptionData d;
    d.message = fromQString(QStringLiteral("Uncaught ") + error.toString());
    if (error.isObject()) {
        std::vector<StackFrameData> top = parseStack(error.property(QStringLiteral("stack")).toString(), 1);
        if (!top.empty()) {
            d.resourceName = top[0].script;
            // Without a page frame in the stack, the error's own file and line are used, unless
            // they point into an engine script.
            d.line = top[0].line;
        } else if (error.property(QStringLiteral("lineNumber")).isNumber()) {
            CefString file = scriptName(error.property(QStringLiteral("fileName")).toString());
            if (!isEngineScript(toQString(file))) {
                d.resourceName = file;
                d.line = error.property(QStringLiteral("lineNumber")).toInt();
            }
        }
    }
    // A thrown value that is no error object carries no place: it is the running script's.
    if (d.resourceName.empty()) d.resourceName = runningScript_;
    auto it = sources_.find(d.resourceName.ToString16());
    // The line may lie outside the kept text; then the place is given without source text or
    // columns.
    if (it != sources_.end() && d.line >= 1 && d.line <= static_cast<int>(it->second.size())) {
        // The engine keeps no columns: the statement is taken to start at the line's first
        // non-blank character and to run to its end.
        const QString& text = it->second[static_cast<size_t>(d.line - 1)];
        QString line = text.endsWith(QLatin1Char('\r')) ? text.left(text.size() - 1) : text;
        d.sourceLine = fromQString(line);
        int start = 0;
        while (start < line.size() && line[start].isSpace()) ++start;
        d.startColumn = start;
        d.endColumn = line.size();
        int offset = 0;
        for (int i = 0; i < d.line - 1; ++i) offset += it->second[static_cast<size_t>(i)].size() + 1;
        d.startPosition = offset + d.startColumn;
        d.endPosition = offset + d.endColumn;
    }
    return d;
}

// Tells the render process handler, if it asked for stack frames, and then the browser's console.
// With a stack size of 0 the handler is not called.
void ScriptContext::reportUncaught(const QJSValue& error) {
    if (!valid()) return;
    CefRefPtr<ScriptContext> keep = this;
    ExceptionData d = describe(error);
    int frames = uncaughtStackSize();
    CefRefPtr<CefRenderProcessHandler> handler = rendererProcessHandler();
    if (handler && frames > 0) {
        std::vector<StackFrameData> trace;
        if (error.isObject()) trace = parseStack(error.property(QStringLiteral("stack")).toString(), frames);
        CefRefPtr<CefV8Exception> exception = new V8ExceptionImpl(d);
        CefRefPtr<CefV8StackTrace> stackTrace = new V8StackTraceImpl(trace);
        // The handler may release this context, which clears browser_ and frame_, so it is given
        // references of its own.
        CefRefPtr<CefBrowser> browser = browser_;
        CefRefPtr<CefFrame> frame = frame_;
        ContextScope scope(this);
        guardedCall("OnUncaughtException",
                    [&] { handler->OnUncaughtException(browser, frame, this, exception, stackTrace); });
    }
    // frame_ is null if the handler released the context, and then no console message is sent.
    if (frame_) rendererConsoleMessage(frame_, d.message, d.resourceName, d.line);
}

ScriptContext* ScriptContext::current() { return g_stack.empty() ? nullptr : g_stack.back(); }

ScriptContext* ScriptContext::usableCurrent() {
    if (!onScriptThread()) return nullptr;
    ScriptContext* c = current();
    // An invalid innermost context gives null; the search does not go on to an outer one.
    return c && c->valid() ? c : nullptr;
}

std::vector<ScriptContext*>& ScriptContext::stack() { return g_stack; }

}  // namespace cef_engine
