/*
 * Hands out a V8TreeBuilder for the usable current script context, or null when there is none.
 */
#include "cef/cef_v8_builder.h"

#include "cef/engine/script/ScriptContext.h"
#include "cef/engine/script/V8TreeBuilder.h"

using namespace cef_engine;

CefRefPtr<CefV8ValueBuilder> CefV8ValueBuilder::Create() {
    ScriptContext* ctx = ScriptContext::usableCurrent();
    return ctx ? new V8TreeBuilder(ctx) : nullptr;
}
