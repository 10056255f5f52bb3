/*
 * Carries calls from script into the client's handler and accessor and brings their answers back.
 * call(), get() and set() follow one pattern: check that the context is usable, take local
 * references, enter the context, wrap the arguments, and run the client's method through
 * guardedCall(). call() and get() then turn the outcome into a script value with scriptResult(),
 * while set() has only an exception to pass on. A record registers with its context when built and
 * unregisters when destroyed, unless detach() has cut the link first.
 */
#include "cef/engine/script/NativeRecord.h"

#include <QJSEngine>

#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/script/ContextScope.h"
#include "cef/engine/script/QtText.h"
#include "cef/engine/script/ScriptContext.h"
#include "cef/engine/script/V8ValueImpl.h"

namespace cef_engine {
namespace {

// What a native function or getter answered, as the script sees it: an exception text makes the
// call throw; an unhandled call, a released context or no value reads undefined.
QJSValue scriptResult(ScriptContext* ctx, bool handled, const CefString& exception, CefRefPtr<CefV8Value> retval) {
    // Validity is tested again because the client's code may have released the context during the
    // call. An exception text from an unhandled call is dropped too.
    if (!handled || !ctx->valid()) return QJSValue();
    if (!exception.empty()) {
        // The exception is left pending in the engine, so it wins over any `retval` and the
        // undefined returned with it does not count.
        ctx->engine()->throwError(toQString(exception));
        return QJSValue();
    }
    QJSValue out;
    if (retval && ctx->unwrap(retval.get(), out)) return out;
    return QJSValue();
}

}  // namespace

NativeRecord::NativeRecord(ScriptContext* ctx, const CefString& n, CefRefPtr<CefV8Handler> h,
                           CefRefPtr<CefV8Accessor> a)
    : context(ctx), name(n), handler(h), accessor(a) {
    ctx->addRecord(this);
}

NativeRecord::~NativeRecord() {
    // After detach() the pointer is null, so a record that outlives its context's release does not
    // reach back into it.
    if (context) context->removeRecord(this);
}

void NativeRecord::detach() {
    context = nullptr;
    handler = nullptr;
    accessor = nullptr;
    userData = nullptr;
}

QJSValue NativeRecord::call(const QJSValue& self, const QJSValue& args) {
    if (!context || !context->valid() || !handler) return QJSValue();
    // Local references, because detach() may run while the handler executes and would clear the
    // members.
    CefRefPtr<ScriptContext> ctx = context;
    CefRefPtr<CefV8Handler> h = handler;
    ContextScope scope(ctx.get());
    CefRefPtr<CefV8Value> object = ctx->wrap(self);
    CefV8ValueList arguments;
    int n = args.property(QStringLiteral("length")).toInt();
    // A negative length must not reach reserve(), where it would convert to a huge size; the loop
    // below then runs zero times.
    arguments.reserve(n > 0 ? n : 0);
    for (int i = 0; i < n; ++i) arguments.push_back(ctx->wrap(args.property(static_cast<quint32>(i))));
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    // Stays false unless Execute returns a value, so the script then reads undefined.
    bool handled = false;
    guardedCall("CefV8Handler::Execute", [&] { handled = h->Execute(name, object, arguments, retval, exception); });
    return scriptResult(ctx.get(), handled, exception, retval);
}

QJSValue NativeRecord::get(const QString& property, const QJSValue& self) {
    if (!context || !context->valid() || !accessor) return QJSValue();
    CefRefPtr<ScriptContext> ctx = context;
    CefRefPtr<CefV8Accessor> a = accessor;
    ContextScope scope(ctx.get());
    CefRefPtr<CefV8Value> object = ctx->wrap(self);
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    bool handled = false;
    guardedCall("CefV8Accessor::Get", [&] { handled = a->Get(fromQString(property), object, retval, exception); });
    return scriptResult(ctx.get(), handled, exception, retval);
}

void NativeRecord::set(const QString& property, const QJSValue& self, const QJSValue& value) {
    if (!context || !context->valid() || !accessor) return;
    CefRefPtr<ScriptContext> ctx = context;
    CefRefPtr<CefV8Accessor> a = accessor;
    ContextScope scope(ctx.get());
    CefRefPtr<CefV8Value> object = ctx->wrap(self);
    CefRefPtr<CefV8Value> v = ctx->wrap(value);
    CefString exception;
    bool handled = false;
    guardedCall("CefV8Accessor::Set", [&] { handled = a->Set(fromQString(property), object, v, exception); });
    // A setter has no result to convert, so the rules of scriptResult() are repeated here for the
    // exception alone.
    if (handled && !exception.empty() && ctx->valid()) ctx->engine()->throwError(toQString(exception));
}

}  // namespace cef_engine
