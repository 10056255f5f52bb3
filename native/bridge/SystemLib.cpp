#include "bridge/SystemLib.h"

namespace Vorlyn {
namespace Api {

SystemLib::SystemLib() : NativeApiObject("SystemLib") {}

SystemLib* SystemLib::create() { return new SystemLib; }

CefRefPtr<CefV8Value> SystemLib::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                CefRefPtr<CefV8Context>) {
    return CefV8Value::CreateObject(nullptr);
}

}  // namespace Api
}  // namespace Vorlyn
