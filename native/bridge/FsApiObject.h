#pragma once
// The page's dragged-files module, "FileSystem" on "Native": the module is its own page object, with
// one function, getFilesDraggedToBrowser, which gives the paths of the files and folders dropped on
// the window since the last call (an array of strings, in the order of the drop; empty when nothing
// was dropped) and empties the list in both processes, so a drop is given once. A drop mirrored
// from the browser after a call comes with the next call. Each call logs "pathsDraggedToBrowser"
// (INFO, component "FileSystemApiObject") with "numPaths".
// Thread: the renderer thread (TID_RENDERER), the only thread that touches the renderer's copy of
// the list.

#include "binding/NativeApiObject.h"
#include "binding/NativeJSObject.h"

namespace Vorlyn {
namespace Fs {

class ApiObject : public Api::NativeApiObject, public JS::NativeJSObject {
public:
    // A new module, not yet referenced.
    static ApiObject* create();

    ApiObject();

    // This object's script object in the current context.
    CefRefPtr<CefV8Value> createJSObject(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context) override;

    // Ignores its arguments; never throws.
    bool getFilesDraggedToBrowser(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);

protected:
    void registerFunctions(CefRefPtr<CefV8Value> object) override;

    // The module and its page object are one object with one count.
    IMPLEMENT_REFCOUNTING(ApiObject);
};

}  // namespace Fs
}  // namespace Vorlyn
