#include "stations/StationsApiObject.h"

namespace Vorlyn {
namespace Stations {

ApiObject::ApiObject() : NativeApiObject("Stations") {}

ApiObject* ApiObject::create() { return new ApiObject; }

CefRefPtr<CefV8Value> ApiObject::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                CefRefPtr<CefV8Context>) {
    return CefV8Value::CreateObject(nullptr);
}

}  // namespace Stations
}  // namespace Vorlyn
