/*
 * Creates script values and reports the current context, giving a null reference when the caller
 * is in the wrong place. Plain values need only the script thread. Dates, objects, arrays and
 * functions are built by a JsContext, so they need a usable current one and pass through made() to
 * be wrapped.
 */
#include "cef/cef_v8.h"

#include <jsc/jsc.h>

#include "cef/engine/script/JsContext.h"
#include "cef/engine/script/ScriptThread.h"
#include "cef/engine/script/V8ValueImpl.h"

namespace {

// A new object of the current context, wrapped; null when there is no usable one.
CefRefPtr<CefV8Value> made(cef_engine::JsContext* ctx, JSCValue* object) {
    if (!object) return nullptr;
    CefRefPtr<CefV8Value> value = ctx->wrap(object);
    // Drops the creating call's reference only after wrap has run; dropped earlier, the object
    // could be freed before it is wrapped.
    g_object_unref(object);
    return value;
}

}  // namespace

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
    // The thread is tested first, so other threads get null without the current context being
    // looked up.
    if (!cef_engine::onScriptThread()) return nullptr;
    return cef_engine::JsContext::current();
}

// Entered and current contexts are not told apart: both calls give the same answer.
CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return GetCurrentContext(); }

bool CefV8Context::InContext() { return cef_engine::onScriptThread() && cef_engine::JsContext::current() != nullptr; }

CefRefPtr<CefV8StackTrace> CefV8StackTrace::GetCurrent(int frame_limit) {
    cef_engine::JsContext* context = cef_engine::JsContext::usableCurrent();
    if (!context) return nullptr;
    // A negative limit becomes 0 before the stack is taken: -5 asks for 0, while 10 stays 10.
    return new cef_engine::V8StackTraceImpl(context->currentStack(frame_limit < 0 ? 0 : frame_limit));
}

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() {
    return cef_engine::onScriptThread() ? new cef_engine::V8ValueImpl(cef_engine::V8ValueImpl::Type::Undefined) : nullptr;
}

CefRefPtr<CefV8Value> CefV8Value::CreateNull() {
    // Off the script thread the caller gets a null reference, which differs from a value object
    // holding JavaScript's null.
    return cef_engine::onScriptThread() ? new cef_engine::V8ValueImpl(cef_engine::V8ValueImpl::Type::Null) : nullptr;
}

CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
    return cef_engine::onScriptThread() ? cef_engine::V8ValueImpl::boolean(value) : nullptr;
}

CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32 value) {
    return cef_engine::onScriptThread() ? cef_engine::V8ValueImpl::number(value) : nullptr;
}

// A number, so values above INT_MAX stay what they are.
CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32 value) {
    return cef_engine::onScriptThread() ? cef_engine::V8ValueImpl::number(value) : nullptr;
}

CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
    return cef_engine::onScriptThread() ? cef_engine::V8ValueImpl::number(value) : nullptr;
}

CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
    return cef_engine::onScriptThread() ? cef_engine::V8ValueImpl::string(value) : nullptr;
}

CefRefPtr<CefV8Value> CefV8Value::CreateDate(const CefTime& date) {
    cef_engine::JsContext* ctx = cef_engine::JsContext::usableCurrent();
    // JavaScript keeps a date as a double of milliseconds, hence the cast; whole numbers up to
    // 2^53 come through it exactly.
    return ctx ? made(ctx, ctx->newDate(static_cast<double>(date.GetMillisecondsT()))) : nullptr;
}

CefRefPtr<CefV8Value> CefV8Value::CreateObject(CefRefPtr<CefV8Accessor> accessor) {
    cef_engine::JsContext* ctx = cef_engine::JsContext::usableCurrent();
    return ctx ? made(ctx, ctx->newObject(accessor)) : nullptr;
}

CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
    cef_engine::JsContext* ctx = cef_engine::JsContext::usableCurrent();
    // The length goes to newArray as given, negative or not; if that yields no object, made()
    // turns it into a null reference.
    return ctx ? made(ctx, ctx->newArray(length)) : nullptr;
}

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler) {
    cef_engine::JsContext* ctx = cef_engine::JsContext::usableCurrent();
    return ctx ? made(ctx, ctx->newFunction(name, handler)) : nullptr;
}
