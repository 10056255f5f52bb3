#include "upload/UploadApiObject.h"

namespace Vorlyn {
namespace Upload {

ApiObject::ApiObject() : NativeApiObject("Upload") {}

ApiObject* ApiObject::create() { return new ApiObject; }

CefRefPtr<CefV8Value> ApiObject::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                CefRefPtr<CefV8Context>) {
    return CefV8Value::CreateObject(nullptr);
}

}  // namespace Upload
}  // namespace Vorlyn
