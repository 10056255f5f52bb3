// The native side of accessor properties declared with CefV8Value::SetValue(key, settings,
// attribute): the engine's helper defines a getter and setter per property that call these two
// functions with the record id, the property's name and the receiver, and these run the record's
// CefV8Accessor. Get false reads undefined; Set false refuses the write silently; an exception text
// throws an Error with it.
// Thread: the JSCContext's.
#pragma once

typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;

namespace cef_engine {

// `data` names the context (JsContext::callbackData(0)). Transfer full.
JSCValue* newAccessorGetter(JSCContext* context, void* data);
JSCValue* newAccessorSetter(JSCContext* context, void* data);

}  // namespace cef_engine
