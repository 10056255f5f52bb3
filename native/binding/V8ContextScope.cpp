/*
 * Keeps Enter and Exit paired: m_entered records whether the constructor really entered, so a
 * null, already current or refused context is never exited.
 */
#include "binding/V8ContextScope.h"

namespace Vorlyn {
namespace JS {

V8ContextScope::V8ContextScope(CefRefPtr<CefV8Context> context) : m_context(context) {
    if (!m_context)
        return;
    const CefRefPtr<CefV8Context> current = CefV8Context::GetCurrentContext();
    if (!current || !current->IsSame(m_context))
        m_entered = m_context->Enter();
}

V8ContextScope::~V8ContextScope() {
    if (m_entered)
        m_context->Exit();
}

}  // namespace JS
}  // namespace Vorlyn
