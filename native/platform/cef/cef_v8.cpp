/*
 * Implements the static entry points of the script API, each giving null or false when its guard
 * fails. Primitive values need only the script thread and are built directly. Dates, objects,
 * arrays and functions need a usable current context: a helper of that context makes the script
 * object, and the context wraps the result. All of these but dates also pass the helper a
 * NativeRecord, which carries the native handler or accessor.
 */
#include "cef/cef_v8.h"

#include <QJSEngine>

#include "cef/engine/script/NativeRecord.h"
#include "cef/engine/script/QtText.h"
#include "cef/engine/script/ScriptContext.h"
#include "cef/engine/script/ScriptThread.h"
#include "cef/engine/script/V8ValueImpl.h"

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
    if (!cef_engine::onScriptThread()) return nullptr;
    return cef_engine::ScriptContext::current();
}

// Entered and current contexts are not told apart here, so both calls give the same answer.
CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return GetCurrentContext(); }

bool CefV8Context::InContext() { return cef_engine::onScriptThread() && cef_engine::ScriptContext::current() != nullptr; }

CefRefPtr<CefV8StackTrace> CefV8StackTrace::GetCurrent(int frame_limit) {
    if (!cef_engine::onScriptThread()) return nullptr;
    cef_engine::ScriptContext* context = cef_engine::ScriptContext::current();
    if (!context || !context->valid()) return nullptr;
    // A negative limit is treated as 0, so -5 asks for 0 frames.
    return new cef_engine::V8StackTraceImpl(context->currentStack(frame_limit < 0 ? 0 : frame_limit));
}

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() {
    return cef_engine::onScriptThread() ? new cef_engine::V8ValueImpl(cef_engine::V8ValueImpl::Type::Undefined) : nullptr;
}

CefRefPtr<CefV8Value> CefV8Value::CreateNull() {
    return cef_engine::onScriptThread() ? new cef_engine::V8ValueImpl(cef_engine::V8ValueImpl::Type::Null) : nullptr;
}

CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
    if (!cef_engine::onScriptThread()) return nullptr;
    CefRefPtr<cef_engine::V8ValueImpl> v = new cef_engine::V8ValueImpl(cef_engine::V8ValueImpl::Type::Bool);
    v->setBool(value);
    return v;
}

CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32 value) {
    return cef_engine::onScriptThread() ? cef_engine::V8ValueImpl::number(value) : nullptr;
}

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
    cef_engine::ScriptContext* ctx = cef_engine::ScriptContext::usableCurrent();
    if (!ctx) return nullptr;
    // The conversion normalises fields first: hour 25 on 1 January 1970 gives 90000000 ms. A
    // double holds whole milliseconds exactly up to 2^53.
    double ms = static_cast<double>(date.GetMillisecondsT());
    return ctx->wrap(ctx->helper("date").call({QJSValue(ms)}));
}

CefRefPtr<CefV8Value> CefV8Value::CreateObject(CefRefPtr<CefV8Accessor> accessor) {
    cef_engine::ScriptContext* ctx = cef_engine::ScriptContext::usableCurrent();
    if (!ctx) return nullptr;
    // The record has an empty name and no handler, only the accessor, which may be null.
    // newQObject gives the script engine ownership of the record, so nothing here deletes it.
    cef_engine::NativeRecord* record = new cef_engine::NativeRecord(ctx, CefString(), nullptr, accessor);
    return ctx->wrap(ctx->helper("object").call({ctx->engine()->newQObject(record)}));
}

CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
    cef_engine::ScriptContext* ctx = cef_engine::ScriptContext::usableCurrent();
    // A negative length is refused before a record is allocated; 0 is let through.
    if (!ctx || length < 0) return nullptr;
    cef_engine::NativeRecord* record = new cef_engine::NativeRecord(ctx, CefString(), nullptr, nullptr);
    return ctx->wrap(ctx->helper("array").call({ctx->engine()->newQObject(record), QJSValue(length)}));
}

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler) {
    cef_engine::ScriptContext* ctx = cef_engine::ScriptContext::usableCurrent();
    // Unlike the accessor in CreateObject, the handler is required.
    if (!ctx || !handler) return nullptr;
    cef_engine::NativeRecord* record = new cef_engine::NativeRecord(ctx, name, handler, nullptr);
    // The name goes to both sides: the record keeps it for the native side, and the helper
    // receives it as a script string.
    return ctx->wrap(
        ctx->helper("fn").call({ctx->engine()->newQObject(record), QJSValue(cef_engine::toQString(name))}));
}
