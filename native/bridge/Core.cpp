#include "bridge/Core.h"

namespace Vorlyn {
namespace Api {

Core::Core() : NativeApiObject("Core") {}

Core* Core::create() { return new Core; }

CefRefPtr<CefV8Value> Core::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                           CefRefPtr<CefV8Context>) {
    return CefV8Value::CreateObject(nullptr);
}

}  // namespace Api
}  // namespace Vorlyn
