#include "cef/cef_v8.h"

#include <QJSEngine>

#include "cef/engine/script/NativeRecord.h"
#include "cef/engine/script/QtText.h"
#include "cef/engine/script/ScriptContext.h"
#include "cef/engine/script/ScriptThread.h"
#include "cef/engine/script/V8ValueImpl.h"

using namespace cef_engine;

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
    if (!onScriptThread()) return nullptr;
    return ScriptContext::current();
}

CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return GetCurrentContext(); }

bool CefV8Context::InContext() { return onScriptThread() && ScriptContext::current() != nullptr; }

CefRefPtr<CefV8StackTrace> CefV8StackTrace::GetCurrent(int frame_limit) {
    if (!onScriptThread()) return nullptr;
    ScriptContext* context = ScriptContext::current();
    if (!context || !context->valid()) return nullptr;
    return new V8StackTraceImpl(context->currentStack(frame_limit < 0 ? 0 : frame_limit));
}

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() {
    return onScriptThread() ? new V8ValueImpl(V8ValueImpl::Type::Undefined) : nullptr;
}

CefRefPtr<CefV8Value> CefV8Value::CreateNull() {
    return onScriptThread() ? new V8ValueImpl(V8ValueImpl::Type::Null) : nullptr;
}

CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
    if (!onScriptThread()) return nullptr;
    CefRefPtr<V8ValueImpl> v = new V8ValueImpl(V8ValueImpl::Type::Bool);
    v->setBool(value);
    return v;
}

CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32 value) {
    return onScriptThread() ? V8ValueImpl::number(value) : nullptr;
}

CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32 value) {
    return onScriptThread() ? V8ValueImpl::number(value) : nullptr;
}

CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
    return onScriptThread() ? V8ValueImpl::number(value) : nullptr;
}

CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
    return onScriptThread() ? V8ValueImpl::string(value) : nullptr;
}

CefRefPtr<CefV8Value> CefV8Value::CreateDate(const CefTime& date) {
    ScriptContext* ctx = ScriptContext::usableCurrent();
    if (!ctx) return nullptr;
    double ms = static_cast<double>(date.GetMillisecondsT());
    return ctx->wrap(ctx->helper("date").call({QJSValue(ms)}));
}

CefRefPtr<CefV8Value> CefV8Value::CreateObject(CefRefPtr<CefV8Accessor> accessor) {
    ScriptContext* ctx = ScriptContext::usableCurrent();
    if (!ctx) return nullptr;
    NativeRecord* record = new NativeRecord(ctx, CefString(), nullptr, accessor);
    return ctx->wrap(ctx->helper("object").call({ctx->engine()->newQObject(record)}));
}

CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
    ScriptContext* ctx = ScriptContext::usableCurrent();
    if (!ctx || length < 0) return nullptr;
    NativeRecord* record = new NativeRecord(ctx, CefString(), nullptr, nullptr);
    return ctx->wrap(ctx->helper("array").call({ctx->engine()->newQObject(record), QJSValue(length)}));
}

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler) {
    ScriptContext* ctx = ScriptContext::usableCurrent();
    if (!ctx || !handler) return nullptr;
    NativeRecord* record = new NativeRecord(ctx, name, handler, nullptr);
    return ctx->wrap(
        ctx->helper("fn").call({ctx->engine()->newQObject(record), QJSValue(toQString(name))}));
}
