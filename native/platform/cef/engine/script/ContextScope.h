// A scope on the renderer thread in which `context` is the current context (what
// CefV8Context::GetCurrentContext answers), holding a reference to it. A native callback's scope
// (a handler, an accessor) also marks that script is on the stack below it.
// Thread: TID_RENDERER.
#pragma once

#include "cef/cef_base.h"

namespace cef_engine {

class JsContext;

class ContextScope {
public:
    enum class Caller { Native, Script };
    explicit ContextScope(JsContext* context, Caller caller = Caller::Native);
    ~ContextScope();
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

    // Whether script called the native code running now (a rethrown exception has somewhere to go).
    static bool calledFromScript();

private:
    CefRefPtr<JsContext> context_;
    const Caller caller_;
};

}  // namespace cef_engine
