/*
 * Answers each call with a fresh object, ignoring browser, frame and context; null means no
 * accessor.
 */
#include "binding/EmptyApiObject.h"

namespace Vorlyn {
namespace Api {

CefRefPtr<CefV8Value> EmptyApiObject::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                     CefRefPtr<CefV8Context>) {
    return CefV8Value::CreateObject(nullptr);
}

}  // namespace Api
}  // namespace Vorlyn
