/*
 * Gives the page a script object with connect and disconnect for each own signal of a toolkit
 * object, and carries emissions to the connected script functions. Execute changes m_callbacks;
 * however many entries it has, they share one toolkit connection, made with the first entry and
 * dropped with the last. An emission arrives in qt_metacall by slot index and goes to dispatch,
 * which has makeV8ArgList convert the arguments and then calls the registered functions in
 * connection order. The binder is held by its two script functions and by the signal object's user
 * data, whose destruction clears the callbacks.
 */
#include "binding/SignalBinder.h"

#include <QUrl>

#include "Util/src/LogStream.h"
#include "ipc/TextConversion.h"
#include "binding/JSBridgeTypeConverter.h"
#include "binding/ModuleBinder.h"
#include "binding/V8ContextScope.h"

namespace Vorlyn {
namespace Api {

namespace {

// The binder's one slot, by index: the first after the toolkit base object's own methods.
int dynamicSlotIndex() { return QObject::staticMetaObject.methodCount(); }

// Asked before a Trace or Debug text is built, so that work such as functionName is skipped when
// the level is off.
bool admits(int level) { return Logging::instance().admits(level); }

std::string functionName(CefRefPtr<CefV8Value> function) { return function->GetFunctionName().ToString(); }

void logArgumentMismatch(const char* call) {
    VORLYN_LOG(Logging::Warning, "NativeQtApiObject")
        .setEventName(QStringLiteral("nativeFunctionAgumentMismatch"))
        .addMetadata(QStringLiteral("call"), QString::fromLatin1(call));
}

}  // namespace

void SignalBinder::BindObjectSignals(QObject* object, CefRefPtr<CefV8Value> scriptObject,
                                     CefRefPtr<CefV8Context> context) {
    const QMetaObject* meta = object->metaObject();
    for (int i = ModuleBinder::firstOwnMethod(meta); i < meta->methodCount(); ++i) {
        const QMetaMethod signal = meta->method(i);
        // Any access: this toolkit declares signals public.
        if (signal.methodType() != QMetaMethod::Signal)
            continue;
        // A new binder for each signal and each call, so an object bound in two contexts has a
        // separate callback list in each.
        CefRefPtr<SignalBinder> binder = new SignalBinder(object, signal, context);
        CefRefPtr<CefV8Value> signalObject = CefV8Value::CreateObject(nullptr);
        // Without a script object the loop ends, so the signals after this one are left out too.
        if (!signalObject)
            return;
        signalObject->SetValue("connect", CefV8Value::CreateFunction("connect", binder.get()), V8_PROPERTY_ATTRIBUTE_NONE);
        signalObject->SetValue("disconnect", CefV8Value::CreateFunction("disconnect", binder.get()),
                               V8_PROPERTY_ATTRIBUTE_NONE);
        // Destroying the user data runs disconnectAll, so emissions stop reaching the callbacks
        // even if a connect function kept elsewhere still holds the binder.
        signalObject->SetUserData(new UserDataSignalBinderRef(binder));
        scriptObject->SetValue(binder->m_signalName, signalObject, V8_PROPERTY_ATTRIBUTE_READONLY);
        if (admits(Logging::Debug))
            VORLYN_LOG(Logging::Debug, "NativeQtApiObject") << "   Signal > " << binder->m_signalName;
    }
}

// The object name is copied so that log texts can still give it once the target is gone.
// methodIndex counts from the root of the class hierarchy, which is the form that connecting by
// index takes.
SignalBinder::SignalBinder(QObject* target, const QMetaMethod& signal, CefRefPtr<CefV8Context> context)
    : m_target(target),
      m_targetName(target->objectName()),
      m_signalIndex(signal.methodIndex()),
      m_signalName(ModuleBinder::methodNameFromSignature(signal.methodSignature())),
      m_parameterTypeIds(ModuleBinder::parameterTypeIds(signal)),
      m_context(context) {}

SignalBinder::~SignalBinder() { disconnectAll(); }

// Tells the forms apart by argument count and kind. Returning true without an exception text means
// that a call with unfitting arguments, like disconnect() without any, leaves retval unset and
// reads as undefined to the page.
bool SignalBinder::Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                           CefRefPtr<CefV8Value>& retval, CefString&) {
    const bool trace = admits(Logging::Trace);
    const size_t count = arguments.size();
    const bool oneFunction = count == 1 && arguments[0]->IsFunction();
    // The receiver comes first, as in connect(obj, fn), while doConnectCallback and
    // doDisconnectCallback take the function first; hence the swapped indexes below.
    const bool objectAndFunction = count == 2 && arguments[0]->IsObject() && arguments[1]->IsFunction();
    if (name == "connect") {
        if (oneFunction) {
            if (trace)
                VORLYN_LOG(Logging::Trace, "NativeQtApiObject")
                    << "connect function " << functionName(arguments[0]) << " to signal " << m_signalName
                    << " on module " << m_targetName;
            retval = CefV8Value::CreateBool(doConnectCallback(arguments[0], nullptr));
        } else if (objectAndFunction) {
            if (trace)
                VORLYN_LOG(Logging::Trace, "NativeQtApiObject")
                    << "connect function " << functionName(arguments[1]) << " with object to signal " << m_signalName
                    << " on module " << m_targetName;
            retval = CefV8Value::CreateBool(doConnectCallback(arguments[1], arguments[0]));
        } else {
            logArgumentMismatch("connect");
        }
    } else if (name == "disconnect") {
        if (count == 0) {
            if (admits(Logging::Debug))
                VORLYN_LOG(Logging::Debug, "NativeQtApiObject")
                    << "disconnecting all callbacks from " << m_signalName << " on module " << m_targetName;
            disconnectAll();
        } else if (oneFunction) {
            if (trace)
                VORLYN_LOG(Logging::Trace, "NativeQtApiObject")
                    << "disconnect function " << functionName(arguments[0]) << " from signal " << m_signalName
                    << " on module " << m_targetName;
            retval = CefV8Value::CreateBool(doDisconnectCallback(arguments[0], nullptr));
        } else if (objectAndFunction) {
            if (trace)
                VORLYN_LOG(Logging::Trace, "NativeQtApiObject")
                    << "disconnect function " << functionName(arguments[1]) << " with object from signal "
                    << m_signalName << " on module " << m_targetName;
            retval = CefV8Value::CreateBool(doDisconnectCallback(arguments[1], arguments[0]));
        } else {
            logArgumentMismatch("disconnect");
        }
    }
    return true;
}

// Duplicates are kept: a function connected twice runs twice per emission and needs two disconnect
// calls. The result is true in every case.
bool SignalBinder::doConnectCallback(CefRefPtr<CefV8Value> callback, CefRefPtr<CefV8Value> receiver) {
    // Must be read before the push. Connecting again for a second entry would deliver each
    // emission twice to the whole list.
    const bool wasEmpty = m_callbacks.empty();
    m_callbacks.push_back({receiver, callback});
    if (wasEmpty) {
        if (admits(Logging::Trace))
            VORLYN_LOG(Logging::Trace, "NativeQtApiObject")
                << "New callback, connecting SignalBinder to " << m_signalName << " on module " << m_targetName;
        connectToSignal();
    }
    return true;
}

// Removes the first match only: with f, f, g registered, disconnect(f) leaves f, g and returns
// true. Both the function and the receiver must be the same script object, so an equal-looking new
// function does not match.
bool SignalBinder::doDisconnectCallback(CefRefPtr<CefV8Value> callback, CefRefPtr<CefV8Value> receiver) {
    for (auto it = m_callbacks.begin(); it != m_callbacks.end(); ++it) {
        // A registration without receiver never matches a call with one, nor the other way round.
        const bool sameReceiver = receiver ? it->receiver && it->receiver->IsSame(receiver) : !it->receiver;
        if (!sameReceiver || !it->callback->IsSame(callback))
            continue;
        if (admits(Logging::Trace))
            VORLYN_LOG(Logging::Trace, "NativeQtApiObject")
                << "doDisconnectCallback found function " << functionName(callback) << " for signal " << m_signalName
                << " on module " << m_targetName;
        // The iterator is invalid from here on, which is why the loop is left by the return below
        // and never continued.
        m_callbacks.erase(it);
        if (m_callbacks.empty()) {
            if (admits(Logging::Debug))
                VORLYN_LOG(Logging::Debug, "NativeQtApiObject")
                    << "no more callbacks, disconnecting SignalBinder from " << m_signalName << " on module "
                    << m_targetName;
            disconnectFromSignal();
        }
        return true;
    }
    VORLYN_LOG(Logging::Warning, "NativeQtApiObject")
        .setEventName(QStringLiteral("disconnectUnknownFunction"))
        .addMetadata(QStringLiteral("module"), m_targetName)
        .addMetadata(QStringLiteral("name"), toQString(callback->GetFunctionName()))
        << " via SignalBinder " << m_signalName;
    return false;
}

// Can be called repeatedly: a second call finds an empty list, leaves the toolkit connection alone
// and returns false.
bool SignalBinder::disconnectAll() {
    const bool hadAny = !m_callbacks.empty();
    m_callbacks.clear();
    if (hadAny)
        disconnectFromSignal();
    return hadAny;
}

// Connects by index, without comparing signatures; the slot reads the raw arguments by
// m_parameterTypeIds, which the constructor took from this same signal.
void SignalBinder::connectToSignal() {
    if (m_target)
        QMetaObject::connect(m_target, m_signalIndex, this, dynamicSlotIndex(), Qt::AutoConnection, nullptr);
}

void SignalBinder::disconnectFromSignal() {
    if (m_target)
        QMetaObject::disconnect(m_target, m_signalIndex, this, dynamicSlotIndex());
}

int SignalBinder::qt_metacall(QMetaObject::Call call, int id, void** arguments) {
    // A callback may end the context and with it the engine's last reference to this binder.
    CefRefPtr<SignalBinder> keep(this);
    // Declared after `keep`, so it ends before that reference is released. It spans dispatch
    // because the engine makes script objects and arrays only inside an entered context.
    JS::V8ContextScope scope(m_context);
    // The base subtracts its own method count from the id. If it had 5 methods, dynamicSlotIndex()
    // would be 5 and the id would come back as 0, the binder's slot.
    id = QObject::qt_metacall(call, id, arguments);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod)
        return id;
    // Ids above 0 lie past the single slot; by the toolkit's convention they are handed on reduced
    // by the slots of this class, so 3 becomes 2.
    if (id > 0)
        return id - 1;
    dispatch(arguments);
    return -1;
}

// The arguments are converted once and shared by all callbacks. If one cannot be converted, no
// callback is called for this emission.
void SignalBinder::dispatch(void** arguments) {
    CefV8ValueList scriptArguments;
    if (!makeV8ArgList(arguments, scriptArguments))
        return;
    if (admits(Logging::Debug))
        VORLYN_LOG(Logging::Debug, "NativeQtApiObject") << "Emitting Signal " << m_signalName << " on " << m_targetName;
    // The registrations of this moment: callbacks that connect or disconnect change later emissions.
    const std::vector<CallbackEntry> callbacks = m_callbacks;
    // With a and b registered, b still runs in this emission when a disconnects it, and a function
    // that a connects waits for the next.
    for (const CallbackEntry& entry : callbacks) {
        if (!entry.callback || !entry.callback->IsFunction()) {
            VORLYN_LOG(Logging::Error, "NativeQtApiObject")
                    .setEventName(QStringLiteral("nativeSignalCallBackCorrupted"))
                << "registered callback is not a function.";
            continue;
        }
        // A null receiver makes the engine use the context's global object as "this".
        CefRefPtr<CefV8Value> result = entry.callback->ExecuteFunctionWithContext(m_context, entry.receiver, scriptArguments);
        if (entry.callback->HasException())
            VORLYN_LOG(Logging::Error, "NativeQtApiObject").setEventName(QStringLiteral("nativeSignalCallBackException"))
                << "Message> " << toQString(entry.callback->GetException()->GetMessage());
        // A throwing callback has no result either, so it logs both events; the loop then goes on
        // with the next callback. A function that returns nothing gives an undefined value, not
        // null.
        if (!result)
            VORLYN_LOG(Logging::Error, "NativeQtApiObject").setEventName(QStringLiteral("nativeSignalCallBackNullResult"));
    }
}

bool SignalBinder::makeV8ArgList(void** arguments, CefV8ValueList& list) const {
    list.clear();
    list.reserve(m_parameterTypeIds.size());
    for (int i = 0; i < m_parameterTypeIds.size(); ++i) {
        // Slot 0 of the toolkit's array is for the return value, so the first parameter is at 1
        // and the second at 2.
        const void* argument = arguments[i + 1];
        if (!argument) {
            VORLYN_LOG(Logging::Warning, "NativeQtApiObject")
                .setEventName(QStringLiteral("nativeSignalArgumentCountMismatch"));
            return false;
        }
        const int type = m_parameterTypeIds[i];
        CefRefPtr<CefV8Value> value;
        if (type == QMetaType::QUrl) {
            // As its full text; a URL inside a variant, by contrast, is not converted.
            value = CefV8Value::CreateString(toCefString(static_cast<const QUrl*>(argument)->toString()));
        } else if (type == QMetaType::QVariant) {
            // The argument is already a variant, so it is converted as it stands. A null result is
            // not refused here, unlike a failure in the next branch, but becomes undefined below.
            value = JS::JSBridgeTypeConverter::ConvertFromQtToV8(*static_cast<const QVariant*>(argument));
        } else if (!JS::JSBridgeTypeConverter::ConvertSupportedFromQtToV8(QVariant(type, argument), value)) {
            VORLYN_LOG(Logging::Error, "NativeQtApiObject")
                .setEventName(QStringLiteral("unsupportedQtToV8Conversion"))
                .addMetadata(QStringLiteral("type"), QString::fromLatin1(QMetaType::typeName(type)));
            return false;
        }
        // A value with no script form reaches the callback as undefined.
        list.push_back(value ? value : CefV8Value::CreateUndefined());
    }
    return true;
}

UserDataSignalBinderRef::UserDataSignalBinderRef(CefRefPtr<SignalBinder> binder) : m_binder(binder) {}

// Clears the list explicitly, since dropping m_binder destroys the binder only when no script
// function holds it any more.
UserDataSignalBinderRef::~UserDataSignalBinderRef() { m_binder->disconnectAll(); }

}  // namespace Api
}  // namespace Vorlyn
