// One frame document's script context: its own QJSEngine, the table of object handles that script
// values point into, the native records behind functions and accessor objects, the kept script
// texts (for exception source lines) and the uncaught-exception report. Also the renderer thread's
// stack of entered contexts.
// Thread: TID_RENDERER for everything except releaseSlot (any thread) and valid().
#pragma once

#include <QJSValue>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cef/cef_v8.h"
#include "cef/engine/script/V8Exception.h"

class QJSEngine;

namespace cef_engine {

class NativeRecord;
class ScriptBridge;
class V8TreeBuilder;
class V8ValueImpl;

class ScriptContext : public CefV8Context {
public:
    ScriptContext(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);
    ~ScriptContext() override;

    // CefV8Context
    bool IsValid() override;
    CefRefPtr<CefBrowser> GetBrowser() override;
    CefRefPtr<CefFrame> GetFrame() override;
    CefRefPtr<CefV8Value> GetGlobal() override;
    bool Enter() override;
    bool Exit() override;
    bool IsSame(CefRefPtr<CefV8Context> that) override;
    bool Eval(const CefString& code, CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) override;

    // Invalidates the context and every value made in it; drops every native reference. Runs the
    // engine's posted deletions afterwards.
    void release();
    bool valid() const { return valid_.load(std::memory_order_acquire); }
    QJSEngine* engine() const { return engine_.get(); }
    ScriptBridge* bridge() const { return bridge_; }

    // Values: wraps a script value (primitives are copied out; objects take a handle slot).
    CefRefPtr<V8ValueImpl> wrap(const QJSValue& value);
    const QJSValue& slot(uint32_t index) const { return slots_[index]; }
    // Any thread: the value holding this slot is gone.
    void releaseSlot(uint32_t index);
    // The script value of `value` for use in this context; false (logged) for a value of another
    // or a released context.
    bool unwrap(CefV8Value* value, QJSValue& out);

    // The operation `name` of the engine's helper script (each reports a throw through the bridge).
    QJSValue helper(const char* name) const;
    // Calls a helper or script function; `threw` tells whether it threw (the exception is then in
    // `error`, and the result is undefined).
    QJSValue invoke(QJSValue function, const QJSValueList& args, bool& threw, QJSValue* error = nullptr);
    void noteThrown(const QJSValue& error);
    // The native record of a user-created object, or null.
    NativeRecord* recordOf(const QJSValue& object) const;
    void addRecord(NativeRecord* record) { records_.insert(record); }
    void removeRecord(NativeRecord* record) { records_.erase(record); }
    // The tree builders at work in this context, which let go of their values when it is released.
    void addBuilder(V8TreeBuilder* builder) { builders_.insert(builder); }
    void removeBuilder(V8TreeBuilder* builder) { builders_.erase(builder); }

    // Runs a top-level script; an exception it throws is reported as uncaught. False when it threw.
    bool runScript(const QString& code, const CefString& name, int line);
    // Keeps the text of a script (or a whole document) for source lines of its exceptions;
    // `firstLine` is the line number of its first line.
    void keepSource(const CefString& name, const QString& text, int firstLine);

    // Reports an exception nobody caught: OnUncaughtException (when traces are on) and the console.
    void reportUncaught(const QJSValue& error);
    ExceptionData describe(const QJSValue& error);
    // The frames of a script stack text, innermost first, the engine's own scripts' frames left out.
    std::vector<StackFrameData> parseStack(const QString& stack, int limit) const;
    // The current stack of this context's running script (innermost first).
    std::vector<StackFrameData> currentStack(int limit);

    // The renderer thread's entered contexts, the innermost last.
    static ScriptContext* current();
    // The current context where a factory may make an object in it: on the script thread and
    // valid; else null.
    static ScriptContext* usableCurrent();
    static std::vector<ScriptContext*>& stack();

private:
    CefString scriptName(const QString& engineName) const;
    void drainPendingSlots();

    std::atomic<bool> valid_{true};
    CefRefPtr<CefBrowser> browser_;
    CefRefPtr<CefFrame> frame_;
    std::unique_ptr<QJSEngine> engine_;
    ScriptBridge* bridge_ = nullptr;  // owned by engine_
    QJSValue helpers_;
    QJSValue global_;

    std::vector<QJSValue> slots_;
    std::vector<uint32_t> freeSlots_;
    std::mutex pendingMutex_;  // guards pendingFree_
    std::vector<uint32_t> pendingFree_;
    std::atomic<bool> hasPending_{false};

    std::set<NativeRecord*> records_;
    std::set<V8TreeBuilder*> builders_;
    int enterCount_ = 0;
    bool thrown_ = false;
    QJSValue thrownValue_;
    std::map<std::u16string, std::vector<QString>> sources_;
    CefString runningScript_;  // the top-level script being run, if any
    IMPLEMENT_REFCOUNTING(ScriptContext);
};

}  // namespace cef_engine
