#include "bridge/FsApiObject.h"

namespace Vorlyn {
namespace Fs {

ApiObject::ApiObject() : NativeApiObject("FileSystem") {}

ApiObject* ApiObject::create() { return new ApiObject; }

CefRefPtr<CefV8Value> ApiObject::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                CefRefPtr<CefV8Context>) {
    return CefV8Value::CreateObject(nullptr);
}

}  // namespace Fs
}  // namespace Vorlyn
