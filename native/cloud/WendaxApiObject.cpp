/*
 * Names the module and gives each script context its own page object.
 */
#include "cloud/WendaxApiObject.h"

#include "cloud/WendaxJSObject.h"

namespace Vorlyn {
namespace Wendax {

ApiObject::ApiObject() : NativeApiObject("Wendax") {}

CefRefPtr<CefV8Value> ApiObject::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                CefRefPtr<CefV8Context> context) {
    // The counted reference holds the new object while its script value is fetched.
    CefRefPtr<JSObject> object = new JSObject(context);
    return object->getV8Object();
}

ApiObject* createApiObject() { return new ApiObject; }

}  // namespace Wendax
}  // namespace Vorlyn
