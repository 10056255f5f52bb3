/*
 * Exposes a tree of toolkit objects to the page as script objects of the same shape. One binder
 * stands behind each script object: its constructor reads the properties and methods from the
 * meta-object once, BindToObjectTree publishes them by name, and the engine then calls back into
 * Get, Set or Execute. Execute converts the arguments, picks an overload by their types, coerces
 * them in place to its parameters, invokes it and converts the result. These steps share one list
 * of values, so their order matters. The target may be destroyed before its script object, so each
 * access asks liveTarget before touching it.
 */
#include "binding/ModuleBinder.h"

#include <QMetaObject>

#include <algorithm>

#include "Util/src/LogStream.h"
#include "ipc/TextConversion.h"
#include "binding/JSBridgeTypeConverter.h"
#include "binding/NativeApiObject.h"
#include "binding/SignalBinder.h"

namespace Vorlyn {
namespace Api {

namespace {

// QMetaMethod::invoke takes at most this many arguments.
constexpr int kMaxInvokeArguments = 10;

// The type a variant reports, every user type folded into the one user-type value.
int reportedType(const QVariant& value) { return static_cast<int>(value.type()); }

}  // namespace

// Depth first: an object is attached to its parent's script object, then its children to it. An
// object without a name gives null before its children are visited, so everything below it stays
// unbound too.
CefRefPtr<CefV8Value> ModuleBinder::BindToObjectTree(QObject* object, CefRefPtr<CefV8Value> parent,
                                                     CefRefPtr<CefV8Context> context) {
    const std::string name = object->objectName().toStdString();
    if (name.empty())
        return nullptr;
    const bool trace = Logging::instance().admits(Logging::Trace);
    if (trace)
        VORLYN_LOG(Logging::Trace, "NativeQtApiObject") << "BindToObjectTree > " << name;

    // The binder serves as accessor and as function handler. The engine holds references to it, so
    // it lives on after this function returns.
    CefRefPtr<ModuleBinder> binder = new ModuleBinder(object);
    CefRefPtr<CefV8Value> scriptObject = CefV8Value::CreateObject(binder.get());
    if (!scriptObject)
        return nullptr;
    for (const auto& property : binder->m_properties) {
        if (trace)
            VORLYN_LOG(Logging::Trace, "NativeQtApiObject") << "   Property > " << property.first.ToString();
        // Registers the name without a value: the page's reads and writes of it go to Get and Set,
        // which work on the live object.
        scriptObject->SetValue(property.first, V8_ACCESS_CONTROL_DEFAULT,
                               property.second.isWritable() ? V8_PROPERTY_ATTRIBUTE_NONE : V8_PROPERTY_ATTRIBUTE_READONLY);
    }
    // Overloads share one script function: Execute receives just the name and chooses by the
    // arguments, so setting the same name again loses nothing.
    for (const auto& method : binder->m_methods) {
        if (trace)
            VORLYN_LOG(Logging::Trace, "NativeQtApiObject") << "   Method > " << method.first.ToString();
        scriptObject->SetValue(method.first, CefV8Value::CreateFunction(method.first, binder.get()),
                               V8_PROPERTY_ATTRIBUTE_NONE);
    }
    SignalBinder::BindObjectSignals(object, scriptObject, context);
    if (parent)
        parent->SetValue(name, scriptObject, kFixedProperty);
    for (QObject* child : object->children())
        BindToObjectTree(child, scriptObject, context);
    return scriptObject;
}

// The name is kept apart from the target, so that a log event can still say which object it was
// after its destruction.
ModuleBinder::ModuleBinder(QObject* target) : m_target(target), m_targetName(target->objectName()) {
    // Must come before the lookups by name below: a QList<int> result not yet registered would get
    // id 0, which Execute takes for a method without a result.
    JS::JSBridgeTypeConverter::registerUserTypes();
    const QMetaObject* meta = target->metaObject();
    for (int i = firstOwnProperty(meta); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        m_properties.emplace(CefString(property.name()), property);
    }
    for (int i = firstOwnMethod(meta); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // Signals are methods to the meta-object too; they are left to SignalBinder.
        if (method.access() != QMetaMethod::Public ||
            (method.methodType() != QMetaMethod::Method && method.methodType() != QMetaMethod::Slot))
            continue;
        MethodInfo info;
        info.method = method;
        info.parameterTypeIds = parameterTypeIds(method);
        // The toolkit names "no result" as the type void; a bound method without one gives nothing.
        const int returnType = QMetaType::type(method.typeName());
        // A type name unknown to the registry gives 0 as well, so its method can be called but
        // returns nothing to the page.
        info.returnTypeId = returnType == QMetaType::Void ? 0 : returnType;
        m_methods.emplace(CefString(methodNameFromSignature(method.methodSignature())), info);
    }
}

// The offset skips what base classes declare, so an object offers just its own class's members.
// For a plain QObject the offset is 0, and the maximum moves the start to the end of the table,
// which leaves nothing to bind, deleteLater included.
int ModuleBinder::firstOwnMethod(const QMetaObject* meta) {
    return std::max(meta->methodOffset(), QObject::staticMetaObject.methodCount());
}

int ModuleBinder::firstOwnProperty(const QMetaObject* meta) {
    return std::max(meta->propertyOffset(), QObject::staticMetaObject.propertyCount());
}

std::string ModuleBinder::methodNameFromSignature(const QByteArray& signature) {
    const int open = signature.indexOf('(');
    return (open < 0 ? signature : signature.left(open)).toStdString();
}

QList<int> ModuleBinder::parameterTypeIds(const QMetaMethod& method) {
    QList<int> ids;
    for (const QByteArray& type : method.parameterTypes())
        ids.append(QMetaType::type(type.constData()));
    return ids;
}

QObject* ModuleBinder::liveTarget() const {
    if (!m_target)
        VORLYN_LOG(Logging::Error, "NativeQtApiObject")
            .setEventName(QStringLiteral("boundObjectDestroyed"))
            .addMetadata(QStringLiteral("module"), m_targetName);
    return m_target.data();
}

bool ModuleBinder::Get(const CefString& name, const CefRefPtr<CefV8Value>, CefRefPtr<CefV8Value>& retval,
                       CefString&) {
    const auto it = m_properties.find(name);
    if (it == m_properties.end()) {
        VORLYN_LOG(Logging::Error, "NativeQtApiObject")
            .setEventName(QStringLiteral("unknownPropertyReadAccess"))
            .addMetadata(QStringLiteral("module"), m_targetName)
            .addMetadata(QStringLiteral("property"), toQString(name));
        return false;
    }
    QObject* target = liveTarget();
    if (!target)
        return false;
    // An unsupported value leaves retval empty, yet the read counts as handled.
    retval = JS::JSBridgeTypeConverter::ConvertFromQtToV8(it->second.read(target));
    return true;
}

bool ModuleBinder::Set(const CefString& name, const CefRefPtr<CefV8Value>, const CefRefPtr<CefV8Value> value,
                       CefString&) {
    const auto it = m_properties.find(name);
    if (it == m_properties.end() || !it->second.isWritable()) {
        VORLYN_LOG(Logging::Error, "NativeQtApiObject")
            .setEventName(it == m_properties.end() ? QStringLiteral("unknownPropertyWriteAccess")
                                                   : QStringLiteral("writeToReadOnlyProperty"))
            .addMetadata(QStringLiteral("module"), m_targetName)
            .addMetadata(QStringLiteral("property"), toQString(name));
        return false;
    }
    QObject* target = liveTarget();
    return target && it->second.write(target, JS::JSBridgeTypeConverter::ConvertFromV8ToQt(value));
}

bool ModuleBinder::Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                           CefRefPtr<CefV8Value>& retval, CefString& exception) {
    // Every failure fills the exception text but answers "not handled", so the page's call reads
    // undefined and only the log tells.
    const auto overloads = m_methods.equal_range(name);
    if (overloads.first == overloads.second) {
        exception = "No such function: " + name.ToString();
        VORLYN_LOG(Logging::Error, "NativeQtApiObject")
            .setEventName(QStringLiteral("unknownFunction"))
            .addMetadata(QStringLiteral("name"), toQString(name));
        return false;
    }
    // Converted before the choice, since the overload is picked by the variant types the arguments
    // turn into. A failed argument keeps its place as an invalid variant.
    QVariantList values = convertArguments(arguments);
    const MethodInfo* method = findBestOverload(overloads.first, overloads.second, values);
    if (!method) {
        const QString signature = buildSignature(name, values);
        exception = toCefString(QStringLiteral("Argument Type Mismatch: Couldn't find signature matching: ") + signature);
        VORLYN_LOG(Logging::Error, "NativeQtApiObject")
            .setEventName(QStringLiteral("nativeFunctionAgumentTypeMismatch"))
            .addMetadata(QStringLiteral("signature"), signature);
        return false;
    }
    // findBestOverload asked whether the types can convert; the values may still refuse. The text
    // "abc" can go to an int by type, but its conversion fails here.
    if (!coerceArguments(*method, values)) {
        const QString signature = buildSignature(name, values);
        exception = toCefString(QStringLiteral("Argument Coercion Failed: signature: ") + signature);
        VORLYN_LOG(Logging::Error, "NativeQtApiObject")
            .setEventName(QStringLiteral("nativeFunctionAgumentCoercionFailed"))
            .addMetadata(QStringLiteral("signature"), signature);
        return false;
    }
    QObject* target = liveTarget();
    if (!target)
        return false;

    // A default-constructed value of the return type, whose storage invoke fills through the
    // pointer below; it must stay alive and unchanged until then.
    QVariant result = method->returnTypeId ? QVariant(method->returnTypeId, nullptr) : QVariant();
    const QGenericReturnArgument resultArgument =
        method->returnTypeId ? QGenericReturnArgument(QMetaType::typeName(method->returnTypeId), result.data())
                             : QGenericReturnArgument();
    // Unused places stay empty arguments, which invoke takes as the end of the list. The filled
    // ones point into `values`, so that list must not change before the call returns.
    QGenericArgument passed[kMaxInvokeArguments];
    for (int i = 0; i < values.size() && i < kMaxInvokeArguments; ++i)
        passed[i] = QGenericArgument(values[i].typeName(), values[i].constData());
    const bool trace = Logging::instance().admits(Logging::Trace);
    if (trace)
        VORLYN_LOG(Logging::Trace, "NativeQtApiObject") << "Calling " << method->method.methodSignature().toStdString();
    // A direct connection runs the method on this thread before invoke returns. A queued call
    // could not deliver a return value into `result`.
    const bool invoked = method->method.invoke(target, Qt::DirectConnection, resultArgument, passed[0], passed[1],
                                               passed[2], passed[3], passed[4], passed[5], passed[6], passed[7],
                                               passed[8], passed[9]);
    if (!invoked) {
        const QString signature = buildSignature(name, values);
        exception = toCefString(QStringLiteral("QMetaMethod::invoke failed - effective signature: ") + signature);
        VORLYN_LOG(Logging::Error, "NativeQtApiObject")
            .setEventName(QStringLiteral("invokeMethodFailed"))
            .addMetadata(QStringLiteral("signature"), signature);
        return false;
    }
    if (trace)
        VORLYN_LOG(Logging::Trace, "NativeQtApiObject")
            << "Call to " << method->method.methodSignature().toStdString() << " succeeded.";
    if (method->returnTypeId)
        retval = JS::JSBridgeTypeConverter::ConvertFromQtToV8(result);
    return true;
}

QVariantList ModuleBinder::convertArguments(const CefV8ValueList& arguments) {
    QVariantList values;
    values.reserve(static_cast<int>(arguments.size()));
    for (const CefRefPtr<CefV8Value>& argument : arguments)
        values.append(JS::JSBridgeTypeConverter::ConvertFromV8ToQt(argument));
    return values;
}

const ModuleBinder::MethodInfo* ModuleBinder::findBestOverload(MethodIterator first, MethodIterator last,
                                                               const QVariantList& arguments) {
    const MethodInfo* best = nullptr;
    // Starts at -1 so that a fitting overload with no exact match, or with no parameters, can
    // still win.
    int bestExactMatches = -1;
    // Take f(int) declared before f(uint). The page's 5 arrives as a uint, so f(uint) wins with
    // one exact match against none. For 1.5, a double, both fit with none, and f(int) stays.
    for (MethodIterator it = first; it != last; ++it) {
        const MethodInfo& candidate = it->second;
        if (candidate.parameterTypeIds.size() != arguments.size())
            continue;
        int exactMatches = 0;
        bool fits = true;
        for (int i = 0; i < arguments.size() && fits; ++i) {
            const int parameterType = candidate.parameterTypeIds[i];
            if (reportedType(arguments[i]) == parameterType)
                ++exactMatches;
            else
                fits = arguments[i].canConvert(parameterType);
        }
        // Strictly more: of equally good overloads the one declared first wins.
        if (fits && exactMatches > bestExactMatches) {
            best = &candidate;
            bestExactMatches = exactMatches;
        }
    }
    return best;
}

bool ModuleBinder::coerceArguments(const MethodInfo& method, QVariantList& arguments) {
    for (int i = 0; i < arguments.size(); ++i) {
        // The index is in range because findBestOverload demands equal counts. The loop stops at
        // the first failure, with the earlier arguments already converted.
        const int parameterType = method.parameterTypeIds[i];
        if (reportedType(arguments[i]) != parameterType && !arguments[i].convert(parameterType))
            return false;
    }
    return true;
}

QString ModuleBinder::buildSignature(const CefString& name, const QVariantList& arguments) {
    QString signature = toQString(name) + QLatin1Char('(');
    for (int i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            signature += QLatin1String(", ");
        signature += arguments[i].isValid() ? QString::fromLatin1(arguments[i].typeName()) : QStringLiteral("InvalidType");
    }
    signature += QLatin1Char(')');
    // Normalizing drops the space after each comma: a text and a null give f(QString,InvalidType).
    return QString::fromLatin1(QMetaObject::normalizedSignature(signature.toLatin1().constData()));
}

}  // namespace Api
}  // namespace Vorlyn
