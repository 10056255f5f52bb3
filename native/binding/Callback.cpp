/*
 * Wraps every execute in a reference-counted runner holding the function, its context and the
 * arguments, so a posted call can outlive the Callback. The runner's Execute is both the direct
 * call and the posted task. The constructor takes the current context, which later calls enter.
 */
#include "binding/Callback.h"

#include "Util/src/LogStream.h"
#include "ipc/TextConversion.h"

namespace Vorlyn {
namespace JS {

Callback::Callback(CefRefPtr<CefV8Value> function)
    : m_function(function),
      m_context(CefV8Context::GetCurrentContext()),
      m_name(function ? function->GetFunctionName() : CefString()) {}

void Callback::execute(const CefV8ValueList& arguments) {
    CefRefPtr<CallbackRunner> runner = new CallbackRunner(m_context, m_function, m_name, arguments);
    runner->Execute();
}

Callback::CallbackRunner::CallbackRunner(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> function,
                                         const CefString& name, const CefV8ValueList& arguments)
    : m_context(context), m_function(function), m_name(name), m_arguments(arguments) {}

void Callback::CallbackRunner::Execute() {
    // Off the renderer thread the runner posts itself; its second Execute passes this test and
    // makes the call.
    if (!CefCurrentlyOn(TID_RENDERER)) {
        CefPostTask(TID_RENDERER, this);
        return;
    }
    // Tested after the thread change, since the context can go while the task is queued.
    if (!m_context || !m_context->IsValid()) {
        VORLYN_LOG(Logging::Error, "JSCallback")
            .setEventName(QStringLiteral("callbackContextInvalid"))
            .addMetadata(QStringLiteral("callbackName"), toQString(m_name));
        return;
    }
    m_function->ExecuteFunctionWithContext(m_context, nullptr, m_arguments);
}

}  // namespace JS
}  // namespace Vorlyn
