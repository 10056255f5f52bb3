#pragma once
// The base of the modules that are toolkit objects. The page does not get a hand-written object
// from them: every bound context gets one generated from the module's meta-object (its own
// properties, public slots and invokable methods, signals and named children; see ModuleBinder).
// A subclass declares its members with the toolkit's macros and nothing else. The module's
// toolkit object name is its page name, so the page name of a module is what its object is called.
// Thread: the renderer thread (TID_RENDERER); only the reference count is atomic. A module is
// deleted with its last reference, toolkit children and all.

#include <QObject>
#include <QString>

#include "binding/NativeApiObject.h"

namespace Vorlyn {
namespace Api {

class NativeQtApiObject : public NativeApiObject, public QObject {
public:
    // A toolkit object without parent, named `name`.
    explicit NativeQtApiObject(const QString& name);
    ~NativeQtApiObject() override;

    // The script object generated for this object and its named children; null when the object
    // has no name.
    CefRefPtr<CefV8Value> createJSObject(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context) override;
};

}  // namespace Api
}  // namespace Vorlyn
