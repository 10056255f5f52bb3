#include "net/NetworkLib.h"

namespace Vorlyn {
namespace Api {

NetworkLib::NetworkLib() : NativeApiObject("NetworkLib") {}

NetworkLib* createNetworkLib() { return new NetworkLib; }

CefRefPtr<CefV8Value> NetworkLib::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                 CefRefPtr<CefV8Context>) {
    return CefV8Value::CreateObject(nullptr);
}

}  // namespace Api
}  // namespace Vorlyn
