/*
 * Hands the page the paths dropped on the window. The module serves as its own script object, and
 * its one function copies the list held by DragHandler, builds a script array from the copy and
 * then clears the list.
 */
#include "bridge/FsApiObject.h"

#include <vector>

#include "Util/src/LogStream.h"
#include "app/DragHandler.h"

namespace Vorlyn {
namespace Fs {

ApiObject::ApiObject() : NativeApiObject("FileSystem") {}

ApiObject* ApiObject::create() { return new ApiObject; }

CefRefPtr<CefV8Value> ApiObject::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                CefRefPtr<CefV8Context>) {
    return getV8Object();
}

void ApiObject::registerFunctions(CefRefPtr<CefV8Value>) {
    registerFunction("getFilesDraggedToBrowser",
                     new FunctionFunctorImpl<ApiObject>(this, &ApiObject::getFilesDraggedToBrowser));
}

bool ApiObject::getFilesDraggedToBrowser(const CefV8ValueList&, CefRefPtr<CefV8Value>& retval, CefString&) {
    DragHandler& dragged = DragHandler::instance();
    // A copy, so the array does not depend on the list that is cleared below.
    const std::vector<CefString> paths = dragged.getFilesDraggedToBrowser();
    VORLYN_LOG(Logging::Info, "FileSystemApiObject")
        .setEventName(QStringLiteral("pathsDraggedToBrowser"))
        .addMetadata(QStringLiteral("numPaths"), static_cast<int>(paths.size()));
    retval = CefV8Value::CreateArray(static_cast<int>(paths.size()));
    for (size_t i = 0; i < paths.size(); ++i)
        retval->SetValue(static_cast<int>(i), CefV8Value::CreateString(paths[i]));
    // Cleared on the same thread that made the copy, so no drop can be recorded in between and
    // lost.
    dragged.clearFilesDraggedToBrowser();
    return true;
}

}  // namespace Fs
}  // namespace Vorlyn
