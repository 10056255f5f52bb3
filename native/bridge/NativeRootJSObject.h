#pragma once
// The page object behind "Native" itself: its one function, "nativeAPIVersion".
// Thread: the renderer thread (TID_RENDERER).

#include "binding/NativeJSObject.h"

namespace Vorlyn {
namespace Api {

class NativeRootJSObject : public JS::NativeJSObject {
public:
    // The version of the native API as a string, "3.0", whatever the arguments.
    bool nativeAPIVersion(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);

protected:
    void registerFunctions(CefRefPtr<CefV8Value> object) override;
};

}  // namespace Api
}  // namespace Vorlyn
