#pragma once
// Enters a script context for the length of a native operation on its values, unless it is the
// current context already, and leaves it again at the end of the scope.
// Thread: the renderer thread (TID_RENDERER); a released context is not entered.

#include "platform/cef/cef_v8.h"

namespace Vorlyn {
namespace JS {

class V8ContextScope {
public:
    explicit V8ContextScope(CefRefPtr<CefV8Context> context);
    ~V8ContextScope();
    V8ContextScope(const V8ContextScope&) = delete;
    V8ContextScope& operator=(const V8ContextScope&) = delete;

private:
    bool m_entered = false;
    CefRefPtr<CefV8Context> m_context;
};

}  // namespace JS
}  // namespace Vorlyn
