/*
 * Makes the "Native" script object that bindContext then fills with the modules.
 */
#include "bridge/NativeRootApiObject.h"

#include "bridge/NativeRootJSObject.h"

namespace Vorlyn {
namespace Api {

NativeRootApiObject::NativeRootApiObject() : NativeApiObject(kPageName) {}

CefRefPtr<CefV8Value> NativeRootApiObject::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                          CefRefPtr<CefV8Context>) {
    // A new page object per call keeps contexts from sharing one; the local reference ends on
    // return.
    CefRefPtr<NativeRootJSObject> page = new NativeRootJSObject;
    return page->getV8Object();
}

}  // namespace Api
}  // namespace Vorlyn
