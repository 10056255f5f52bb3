#include "Util/src/LoggerLib.h"

namespace Vorlyn {
namespace Api {

LoggerLib::LoggerLib() : NativeApiObject("LoggerLib") {}

LoggerLib* LoggerLib::create() { return new LoggerLib; }

CefRefPtr<CefV8Value> LoggerLib::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                CefRefPtr<CefV8Context>) {
    return CefV8Value::CreateObject(nullptr);
}

}  // namespace Api
}  // namespace Vorlyn
