/*
 * Gives the name to both bases, the second through setObjectName, because ModuleBinder binds by
 * the object name; the null parent leaves placing the result to the caller.
 */
#include "binding/NativeQtApiObject.h"

#include "binding/ModuleBinder.h"

namespace Vorlyn {
namespace Api {

NativeQtApiObject::NativeQtApiObject(const QString& name) : NativeApiObject(name.toStdString()) {
    setObjectName(name);
}

NativeQtApiObject::~NativeQtApiObject() = default;

CefRefPtr<CefV8Value> NativeQtApiObject::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                        CefRefPtr<CefV8Context> context) {
    return ModuleBinder::BindToObjectTree(this, nullptr, context);
}

}  // namespace Api
}  // namespace Vorlyn
