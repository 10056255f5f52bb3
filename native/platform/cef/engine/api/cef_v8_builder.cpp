/*
 * Gives the caller a tree builder bound to the usable current context, or null without one.
 */
#include "cef/cef_v8_builder.h"

#include "cef/engine/script/JsContext.h"
#include "cef/engine/script/V8TreeBuilder.h"

CefRefPtr<CefV8ValueBuilder> CefV8ValueBuilder::Create() {
    cef_engine::JsContext* ctx = cef_engine::JsContext::usableCurrent();
    return ctx ? new cef_engine::V8TreeBuilder(ctx) : nullptr;
}
