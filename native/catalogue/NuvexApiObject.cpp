#include "catalogue/NuvexApiObject.h"

namespace Vorlyn {
namespace Nuvex {

ApiObject::ApiObject() : NativeApiObject("Nuvex") {}

ApiObject* ApiObject::create() { return new ApiObject; }

CefRefPtr<CefV8Value> ApiObject::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                CefRefPtr<CefV8Context>) {
    return CefV8Value::CreateObject(nullptr);
}

}  // namespace Nuvex
}  // namespace Vorlyn
