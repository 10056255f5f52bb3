/*
 * Turns a script's property read or write into a call on a CefV8Accessor. Both callbacks first
 * decode their arguments through accessorCall(), then enter the context as called from script, run
 * the client's accessor under guardedCall, and turn its outcome into a script value or a thrown
 * error. A call that cannot be decoded yields undefined and never reaches the client.
 */
#include "cef/engine/script/AccessorTrampoline.h"

#include <jsc/jsc.h>

#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/script/ContextScope.h"
#include "cef/engine/script/JsContext.h"
#include "cef/engine/script/JsText.h"
#include "cef/engine/script/V8ValueImpl.h"

namespace cef_engine {
namespace {

// The record and property an accessor call names: (id, name, receiver[, value]).
struct AccessorCall {
    // Counted references, since the client's accessor may cause the record or the context to be
    // let go while the call is under way.
    CefRefPtr<JsContext> context;
    CefRefPtr<CefV8Accessor> accessor;
    CefString name;
    CefRefPtr<CefV8Value> object;
};

bool accessorCall(GPtrArray* args, gpointer data, guint arity, AccessorCall& call) {
    JsContext* ctx = JsContext::ofCallback(data, nullptr);
    // The functions are variadic, so script may pass any number of arguments; the count is checked
    // before pdata is indexed (3 for a read, 4 with the value of a write).
    if (!ctx || args->len < arity) return false;
    JSCValue* id = static_cast<JSCValue*>(args->pdata[0]);
    // The id comes from script as a number and is looked up, never used as a pointer; an unknown
    // id gives no record.
    JsContext::NativeRecord* record =
        jsc_value_is_number(id) ? ctx->record(static_cast<uint64_t>(jsc_value_to_double(id))) : nullptr;
    if (!record || !record->accessor) return false;
    call.context = ctx;
    call.accessor = record->accessor;
    call.name = CefString(scriptStringText(static_cast<JSCValue*>(args->pdata[1])));
    call.object = ctx->wrap(static_cast<JSCValue*>(args->pdata[2]));
    return true;
}

JSCValue* getterCall(GPtrArray* args, gpointer data) {
    JSCContext* jsc = jsc_context_get_current();
    AccessorCall call;
    if (!accessorCall(args, data, 3, call)) return jsc_value_new_undefined(jsc);
    ContextScope scope(call.context.get(), ContextScope::Caller::Script);
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    // Stays false if Get never returns normally, which then reads as undefined.
    bool handled = false;
    guardedCall("CefV8Accessor::Get", [&] { handled = call.accessor->Get(call.name, call.object, retval, exception); });
    // Checked again after the client's code, which may have ended the context. An exception text
    // set along with a false result is ignored.
    if (!handled || !call.context->valid()) return jsc_value_new_undefined(jsc);
    if (!exception.empty()) {
        call.context->throwError(jsc, exception);
        return jsc_value_new_undefined(jsc);
    }
    JSCValue* result = retval ? call.context->unwrap(retval.get()) : nullptr;
    return result ? result : jsc_value_new_undefined(jsc);
}

JSCValue* setterCall(GPtrArray* args, gpointer data) {
    JSCContext* jsc = jsc_context_get_current();
    AccessorCall call;
    if (!accessorCall(args, data, 4, call)) return jsc_value_new_undefined(jsc);
    ContextScope scope(call.context.get(), ContextScope::Caller::Script);
    CefRefPtr<CefV8Value> value = call.context->wrap(static_cast<JSCValue*>(args->pdata[3]));
    CefString exception;
    bool handled = false;
    guardedCall("CefV8Accessor::Set", [&] { handled = call.accessor->Set(call.name, call.object, value, exception); });
    if (handled && !exception.empty() && call.context->valid()) call.context->throwError(jsc, exception);
    return jsc_value_new_undefined(jsc);
}

}  // namespace

JSCValue* newAccessorGetter(JSCContext* context, void* data) {
    // No destroy notify is given, so the function does not free `data` when it is collected.
    return jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(getterCall), data, nullptr, JSC_TYPE_VALUE);
}

JSCValue* newAccessorSetter(JSCContext* context, void* data) {
    return jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(setterCall), data, nullptr, JSC_TYPE_VALUE);
}

}  // namespace cef_engine
