#pragma once
// A page function kept for a later call, with the script context it was handed over in. A call
// runs the function on the renderer thread, in that context, with no receiver; when the context
// has gone (the page navigated away) nothing is called and "callbackContextInvalid" is logged
// with the function's name. What the function returns or throws is not looked at.
//
// Thread: made on the renderer thread (TID_RENDERER) inside the page's call that handed over the
// function, so that the current context is the page's. execute may be called on any thread: on the
// renderer thread the function runs before execute returns; from any other thread the call is
// posted to the renderer thread and runs later, in posting order. Its arguments must be script
// values made on the renderer thread beforehand, since the engine makes none elsewhere.

#include "platform/cef/cef_task.h"
#include "platform/cef/cef_v8.h"

namespace Vorlyn {
namespace JS {

class Callback : public virtual CefBase {
public:
    // One call of the function with its arguments; it moves itself to the renderer thread.
    class CallbackRunner : public CefTask {
    public:
        // `name` is the function's name, read while its context lived ("" when anonymous).
        CallbackRunner(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> function, const CefString& name,
                       const CefV8ValueList& arguments);

        void Execute() override;

    private:
        CefRefPtr<CefV8Context> m_context;
        CefRefPtr<CefV8Value> m_function;
        CefString m_name;
        CefV8ValueList m_arguments;

        IMPLEMENT_REFCOUNTING(CallbackRunner);
    };

    explicit Callback(CefRefPtr<CefV8Value> function);

    void execute(const CefV8ValueList& arguments);

private:
    CefRefPtr<CefV8Value> m_function;
    CefRefPtr<CefV8Context> m_context;
    // Kept for the log: a released context's function no longer tells its name.
    CefString m_name;

    IMPLEMENT_REFCOUNTING(Callback);
};

}  // namespace JS
}  // namespace Vorlyn
