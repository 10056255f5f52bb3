// A scope on the renderer thread in which `context` is the current context (what
// CefV8Context::GetCurrentContext answers), holding a reference to it.
// Thread: TID_RENDERER.
#pragma once

namespace cef_engine {

class ScriptContext;

class ContextScope {
public:
    explicit ContextScope(ScriptContext* context);
    ~ContextScope();
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;
};

}  // namespace cef_engine
