// The native side of a user-created object (CreateObject/CreateArray/CreateFunction): its handler,
// accessor and user data, and the calls script makes into them. Owned by the script engine, so it
// goes when its object becomes garbage; its references are dropped at the latest when the context
// is released.
// Thread: TID_RENDERER.
#pragma once

#include <QJSValue>
#include <QObject>

#include "cef/cef_v8.h"

namespace cef_engine {

class ScriptContext;

class NativeRecord : public QObject {
    Q_OBJECT
public:
    NativeRecord(ScriptContext* context, const CefString& name, CefRefPtr<CefV8Handler> handler,
                 CefRefPtr<CefV8Accessor> accessor);
    ~NativeRecord() override;

    // Script side of a native function call: `args` is the call's arguments object.
    Q_INVOKABLE QJSValue call(const QJSValue& self, const QJSValue& args);
    Q_INVOKABLE QJSValue get(const QString& name, const QJSValue& self);
    Q_INVOKABLE void set(const QString& name, const QJSValue& self, const QJSValue& value);

    // The context was released: every reference goes.
    void detach();

    ScriptContext* context = nullptr;
    CefString name;
    CefRefPtr<CefV8Handler> handler;
    CefRefPtr<CefV8Accessor> accessor;
    CefRefPtr<CefBase> userData;
};

}  // namespace cef_engine
