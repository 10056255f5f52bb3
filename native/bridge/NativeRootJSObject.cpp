/*
 * Binds the name the page calls to a member function on this object; the handler ignores its
 * arguments and leaves the exception string untouched.
 */
#include "bridge/NativeRootJSObject.h"

namespace Vorlyn {
namespace Api {

bool NativeRootJSObject::nativeAPIVersion(const CefV8ValueList&, CefRefPtr<CefV8Value>& retval, CefString&) {
    retval = CefV8Value::CreateString("3.0");
    return true;
}

void NativeRootJSObject::registerFunctions(CefRefPtr<CefV8Value>) {
    registerFunction("nativeAPIVersion",
                     new FunctionFunctorImpl<NativeRootJSObject>(this, &NativeRootJSObject::nativeAPIVersion));
}

}  // namespace Api
}  // namespace Vorlyn
