/*
 * Marks script objects as observable, either new ones made around an accessor or existing ones
 * passed in.
 */
#include "binding/ObservableObject.h"

namespace Vorlyn {
namespace JS {

CefRefPtr<CefV8Value> createObservableObject(CefRefPtr<CefV8Accessor> accessor) {
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(accessor);
    if (object)
        setObservable(object);
    return object;
}

// A null object is ignored. DONTDELETE is not among the attributes, so read-only here covers
// assignment, not deletion.
void setObservable(CefRefPtr<CefV8Value> object) {
    if (!object)
        return;
    object->SetValue("_observable", CefV8Value::CreateBool(true),
                     static_cast<CefV8Value::PropertyAttribute>(V8_PROPERTY_ATTRIBUTE_READONLY |
                                                                V8_PROPERTY_ATTRIBUTE_DONTENUM));
}

}  // namespace JS
}  // namespace Vorlyn
