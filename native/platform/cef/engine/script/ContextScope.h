// A scope on the renderer thread in which `context` is the current context (what
// CefV8Context::GetCurrentContext answers), holding a reference to it.
// Thread: TID_RENDERER.
#pragma once

#include "cef/cef_base.h"

namespace cef_engine {

class JsContext;

class ContextScope {
public:
    explicit ContextScope(JsContext* context);
    ~ContextScope();
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    CefRefPtr<JsContext> context_;
};

}  // namespace cef_engine
