/*
 * Answers a script's call to a natively made function by running the handler behind it.
 * handlerCall looks up the context and record that the callback data names, wraps the arguments,
 * executes the handler through guardedCall, and turns its answer into a returned value or an Error
 * thrown into the calling context.
 */
#include "cef/engine/script/HandlerTrampoline.h"

#include <jsc/jsc.h>

#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/script/ContextScope.h"
#include "cef/engine/script/JsContext.h"
#include "cef/engine/script/V8ValueImpl.h"

namespace cef_engine {
namespace {

JSCValue* handlerCall(GPtrArray* args, gpointer data) {
    JSCContext* jsc = jsc_context_get_current();
    JsContext::NativeRecord* record = nullptr;
    JsContext* found = JsContext::ofCallback(data, &record);
    // A released context's functions still exist in the page: they answer undefined.
    if (!found || !record || !record->handler) return jsc_value_new_undefined(jsc);
    // The handler may release the context, which destroys its records. The references and the
    // copied name keep what the call needs alive, so `record` must not be read once the handler
    // has started.
    CefRefPtr<JsContext> ctx = found;
    CefRefPtr<CefV8Handler> handler = record->handler;
    const CefString name = record->name;
    ContextScope scope(ctx.get(), ContextScope::Caller::Script);
    CefV8ValueList arguments;
    arguments.reserve(args->len);
    for (guint i = 0; i < args->len; ++i) arguments.push_back(ctx->wrap(static_cast<JSCValue*>(args->pdata[i])));
    CefRefPtr<CefV8Value> object = new V8ValueImpl(ctx.get(), V8ValueImpl::Type::Undefined);
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    bool handled = false;
    guardedCall("CefV8Handler::Execute",
                [&] { handled = handler->Execute(name, object, arguments, retval, exception); });
    if (!handled || !ctx->valid()) return jsc_value_new_undefined(jsc);
    if (!exception.empty()) {
        ctx->throwError(jsc, exception);
        return jsc_value_new_undefined(jsc);
    }
    // unwrap answers null for an object of another context or a value whose context was released;
    // script then sees undefined.
    JSCValue* result = retval ? ctx->unwrap(retval.get()) : nullptr;
    return result ? result : jsc_value_new_undefined(jsc);
}

}  // namespace

JSCValue* newHandlerFunction(JSCContext* context, const std::string& name, void* data, GDestroyNotify collected) {
    return jsc_value_new_function_variadic(context, name.empty() ? nullptr : name.c_str(), G_CALLBACK(handlerCall),
                                           data, collected, JSC_TYPE_VALUE);
}

}  // namespace cef_engine
