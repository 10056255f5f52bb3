#include "library/MediaLib.h"

namespace Vorlyn {
namespace Api {

MediaLib::MediaLib() : NativeApiObject("MediaLib") {}

MediaLib* MediaLib::create() { return new MediaLib; }

CefRefPtr<CefV8Value> MediaLib::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                               CefRefPtr<CefV8Context>) {
    return CefV8Value::CreateObject(nullptr);
}

}  // namespace Api
}  // namespace Vorlyn
