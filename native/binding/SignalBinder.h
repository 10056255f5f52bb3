#pragma once
// The page's side of one toolkit signal of a bound object in one script context: the read-only
// signal object under the signal's name, with the functions "connect" and "disconnect", the list
// of page functions registered through them, and the dynamic slot that calls those functions
// with the signal's arguments converted to script values (JSBridgeTypeConverter).
//
// Page calls: connect(f) and connect(receiver, f) append a registration (the same function twice
// is called twice) and give true; disconnect(f) and disconnect(receiver, f) remove the first
// registration with that very receiver (or none) and function, true when there was one;
// disconnect() removes them all; any other shape is only logged ("nativeFunctionAgumentMismatch").
// The binder is connected to its signal exactly while it has a registration.
//
// An emission calls the registrations of the moment it started, in order (so a callback that
// connects or disconnects changes only later emissions), each with its receiver as `this` or the
// global object. A callback that throws ("nativeSignalCallBackException") or gives no result
// ("nativeSignalCallBackNullResult") is logged and the next one still runs; nothing reaches the
// emitting code. An emission whose arguments cannot all be converted (a parameter type the
// conversion does not know: "unsupportedQtToV8Conversion") is logged and dropped whole: no callback
// receives part of it. A value that converts to nothing reaches the callback as undefined.
//
// The binder is a toolkit object of the renderer thread, so a signal emitted there runs the
// callbacks inside the emission, and one emitted on another thread is queued (its argument types
// must be registered with the toolkit's meta-type system) and runs them when the renderer's
// toolkit pump delivers posted events. It has no meta-object of its own: its one slot is answered
// in qt_metacall, connected by index just past the toolkit base object's methods. The toolkit
// connects a shortened copy of a signal with default arguments to the full signal, so the page
// hears it with the copy's leading arguments.
//
// Lifetime: the engine holds a binder through its two functions and the signal object's user data
// (a UserDataSignalBinderRef), which the engine releases with the object, at the latest when the
// context is released; that release disconnects every registration, so a released context never
// hears a signal again. A binder does not own its target object; a target deleted first only takes
// its connection with it.
// Events carry the component "NativeQtApiObject". Thread: the renderer thread (TID_RENDERER).

#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QPointer>

#include <string>
#include <vector>

#include "platform/cef/cef_v8.h"

namespace Vorlyn {
namespace Api {

class SignalBinder : public QObject, public CefV8Handler {
public:
    struct CallbackEntry {
        CefRefPtr<CefV8Value> receiver;  // null when none was given
        CefRefPtr<CefV8Value> callback;
    };

    // Sets one signal object per own signal of `object` on its script object. Of signals sharing a
    // name, the one declared last is the one the page reaches.
    static void BindObjectSignals(QObject* object, CefRefPtr<CefV8Value> scriptObject, CefRefPtr<CefV8Context> context);

    SignalBinder(QObject* target, const QMetaMethod& signal, CefRefPtr<CefV8Context> context);
    ~SignalBinder() override;

    // "connect" and "disconnect" of the signal object; never throws to the page.
    bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override;
    // The toolkit's entry for every delivery of the connected signal.
    int qt_metacall(QMetaObject::Call call, int id, void** arguments) override;

    bool doConnectCallback(CefRefPtr<CefV8Value> callback, CefRefPtr<CefV8Value> receiver);
    bool doDisconnectCallback(CefRefPtr<CefV8Value> callback, CefRefPtr<CefV8Value> receiver);
    // True when there was a registration to remove.
    bool disconnectAll();

private:
    void connectToSignal();
    void disconnectFromSignal();
    void dispatch(void** arguments);
    // The script values of the signal's arguments (after the return slot); false, after logging,
    // when one cannot be converted.
    bool makeV8ArgList(void** arguments, CefV8ValueList& list) const;

    QPointer<QObject> m_target;
    const QString m_targetName;
    const int m_signalIndex;
    const std::string m_signalName;
    const QList<int> m_parameterTypeIds;
    CefRefPtr<CefV8Context> m_context;
    std::vector<CallbackEntry> m_callbacks;

    IMPLEMENT_REFCOUNTING(SignalBinder);
};

// The user data of a signal object: keeps its binder and, when the engine lets the object go,
// disconnects every registration.
class UserDataSignalBinderRef : public virtual CefBase {
public:
    explicit UserDataSignalBinderRef(CefRefPtr<SignalBinder> binder);
    ~UserDataSignalBinderRef() override;

private:
    CefRefPtr<SignalBinder> m_binder;

    IMPLEMENT_REFCOUNTING(UserDataSignalBinderRef);
};

}  // namespace Api
}  // namespace Vorlyn
