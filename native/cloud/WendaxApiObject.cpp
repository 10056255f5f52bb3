#include "cloud/WendaxApiObject.h"

namespace Vorlyn {
namespace Wendax {

ApiObject::ApiObject() : NativeApiObject("Wendax") {}

ApiObject* createApiObject() { return new ApiObject; }

CefRefPtr<CefV8Value> ApiObject::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                CefRefPtr<CefV8Context>) {
    return CefV8Value::CreateObject(nullptr);
}

}  // namespace Wendax
}  // namespace Vorlyn
