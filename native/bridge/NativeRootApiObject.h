#pragma once
// The root module, named "Native": its script object is the "Native" object of a context, a new
// one for every context, carrying "nativeAPIVersion"; the binding manager adds the modules to it.
// Thread: the renderer thread (TID_RENDERER).

#include "binding/NativeApiObject.h"

namespace Vorlyn {
namespace Api {

class NativeRootApiObject : public NativeApiObject {
public:
    // The root's page name: the property of the global object that holds "Native".
    static constexpr char kPageName[] = "Native";

    NativeRootApiObject();

    // A new root page object's script object; the page object lives as long as its functions.
    CefRefPtr<CefV8Value> createJSObject(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context) override;
};

}  // namespace Api
}  // namespace Vorlyn
