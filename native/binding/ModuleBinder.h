#pragma once
// The page's view of one toolkit object in one script context, generated from the object's most
// derived meta-object: its own properties as accessor properties (read-only when the property is
// not writable), one function per own public slot or invokable method name, one signal object per
// own signal (SignalBinder), and one nested object per named child, all under their declared
// names. Members of base classes (the toolkit's "objectName" among them), signals as functions,
// and protected or private slots are left out. Where names clash, the later kind replaces the
// earlier: a method a property, a signal object a method, a child any of them. An object whose
// name is empty is not bound, nor is anything below it. The toolkit's own members ("deleteLater",
// "destroyed", "objectName", ...) are never bound, also where the most derived meta-object is the
// toolkit's own (a plain QObject): a page that could call them could delete a native object.
//
// A page call picks, among the overloads of its name with as many parameters as it has arguments,
// the one whose parameter types the converted arguments (JSBridgeTypeConverter) match exactly most
// often, where every other argument must convert; equal counts keep the one declared first. The
// arguments are then converted to the parameter types and the method is invoked at once on the
// renderer thread; its result, converted, is the call's value. At most ten arguments can be passed:
// a method with more parameters is bound and matched, but its call fails.
//
// Failures only log (component "NativeQtApiObject") and read as undefined to the page, never as an
// exception: "unknownFunction", "nativeFunctionAgumentTypeMismatch",
// "nativeFunctionAgumentCoercionFailed" and "invokeMethodFailed" (each with the call's signature,
// the types of its arguments, e.g. "load(QString,uint)" or "logInfo(InvalidType)"),
// "unknownPropertyReadAccess", "writeToReadOnlyProperty", "unknownPropertyWriteAccess". A refused
// property write is silent for the page. The per-call TRACE texts are built only when the log
// admits TRACE.
//
// Names reach the page through the toolkit's narrow strings, which are UTF-8 here (the toolkit the
// program was first written for narrowed to Latin-1); every object and member name is ASCII, so
// both give the same names.
//
// The engine owns a binder through the script object (its accessor) and the functions made for it
// (their handler). A binder does not own its object; an object deleted while bound is logged
// ("boundObjectDestroyed") at each later use and nothing is called.
// Thread: the renderer thread (TID_RENDERER), inside the engine's callbacks.

#include <QList>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPointer>
#include <QVariantList>

#include <map>
#include <string>

#include "platform/cef/cef_v8.h"

namespace Vorlyn {
namespace Api {

class ModuleBinder : public CefV8Accessor, public CefV8Handler {
public:
    struct MethodInfo {
        QMetaMethod method;
        // The meta-type id of each parameter's type name (0 for a name the toolkit does not know).
        QList<int> parameterTypeIds;
        // 0 for a method without result and for a type name the toolkit does not know.
        int returnTypeId = 0;
    };

    // The script object of `object` and, recursively, of its named children, each fixed
    // (kFixedProperty) on its parent under its name; `parent` may be null (a module: the caller places it). Null
    // when the object has no name.
    static CefRefPtr<CefV8Value> BindToObjectTree(QObject* object, CefRefPtr<CefV8Value> parent,
                                                  CefRefPtr<CefV8Context> context);

    explicit ModuleBinder(QObject* target);

    bool Get(const CefString& name, const CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Value>& retval,
             CefString& exception) override;
    bool Set(const CefString& name, const CefRefPtr<CefV8Value> object, const CefRefPtr<CefV8Value> value,
             CefString& exception) override;
    // The receiver is not looked at: a function taken off the object still calls the object.
    bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override;

    // The first method and property index of the object's own members: its most derived class's,
    // never the toolkit's QObject's.
    static int firstOwnMethod(const QMetaObject* meta);
    static int firstOwnProperty(const QMetaObject* meta);
    // The signature up to its first "(": the name a method or signal is bound under.
    static std::string methodNameFromSignature(const QByteArray& signature);
    static QList<int> parameterTypeIds(const QMetaMethod& method);

private:
    typedef std::multimap<CefString, MethodInfo>::const_iterator MethodIterator;

    static QVariantList convertArguments(const CefV8ValueList& arguments);
    // The chosen overload among [first, last), or null when none fits.
    static const MethodInfo* findBestOverload(MethodIterator first, MethodIterator last, const QVariantList& arguments);
    // Converts each argument to its parameter's type in place; false at the first that fails.
    static bool coerceArguments(const MethodInfo& method, QVariantList& arguments);
    // "name(type,type)" of the arguments as they stand, "InvalidType" for an invalid one.
    static QString buildSignature(const CefString& name, const QVariantList& arguments);

    // The target, or null after logging that it is gone.
    QObject* liveTarget() const;

    QPointer<QObject> m_target;
    const QString m_targetName;
    std::map<CefString, QMetaProperty> m_properties;
    std::multimap<CefString, MethodInfo> m_methods;

    IMPLEMENT_REFCOUNTING(ModuleBinder);
};

}  // namespace Api
}  // namespace Vorlyn
