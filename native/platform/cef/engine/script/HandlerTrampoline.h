// The native functions behind CefV8Value::CreateFunction: a variadic JSC function whose call runs
// the record's CefV8Handler with the arguments as script values. The receiver is not passed (the
// handler's `object` is undefined). What the handler answers becomes the call's result: an
// exception text throws an Error with it, a value is returned, anything else is undefined.
// Thread: the JSCContext's.
#pragma once

#include <string>

#include <glib.h>

typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;

namespace cef_engine {

// A function named `name` ("" for an anonymous one) serving the record that `data` names
// (JsContext::callbackData); `collected` is told when script collects it. Transfer full.
JSCValue* newHandlerFunction(JSCContext* context, const std::string& name, void* data, GDestroyNotify collected);

}  // namespace cef_engine
