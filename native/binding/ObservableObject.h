#pragma once
// Objects page objects hand to the page as observable: marked by the property "_observable", true,
// which the page's own code cannot change and does not see among the object's keys.
// Thread: the renderer thread (TID_RENDERER), inside an entered context.

#include "platform/cef/cef_v8.h"

namespace Vorlyn {
namespace JS {

// A new object whose accessor properties `accessor` serves, marked observable; null outside a context.
CefRefPtr<CefV8Value> createObservableObject(CefRefPtr<CefV8Accessor> accessor);

// Sets "_observable" to true on `object`: read-only and not enumerable (native code may delete it).
void setObservable(CefRefPtr<CefV8Value> object);

}  // namespace JS
}  // namespace Vorlyn
