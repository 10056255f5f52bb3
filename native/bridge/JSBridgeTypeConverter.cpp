/*
 * Converts values between the toolkit's variants and script values, in both directions. Toward the
 * page, ConvertFromQtToV8 picks a conversion by type, and the list and map helpers call it again
 * for each element, so nesting is followed by recursion. From the page, convertFromV8 and
 * convertContainerFromV8 call each other, sharing a stack of the containers being read that stops
 * cycles and excessive depth. A value with no counterpart is logged and becomes a null script
 * value or an invalid variant, and the rest of its container is still converted.
 */
#include "bridge/JSBridgeTypeConverter.h"

#include <QDateTime>

#include <limits>

#include "Util/src/LogStream.h"
#include "ipc/TextConversion.h"

namespace Vorlyn {
namespace JS {

namespace {

// An invalid variant has no type name, so its record carries an empty "type".
void logUnsupportedQtValue(const QVariant& value) {
    VORLYN_LOG(Logging::Error, "JSBridgeTypeConverter")
        .setEventName(QStringLiteral("UnsupportedQtToV8Conversion"))
        .addMetadata(QStringLiteral("type"), QString::fromLatin1(value.typeName()));
}

// Gives the invalid variant itself, so a caller can log and leave in one return.
QVariant unsupportedScriptValue(const char* type) {
    VORLYN_LOG(Logging::Error, "JSBridgeTypeConverter")
        .setEventName(QStringLiteral("UnsupportedV8ToQtConversion"))
        .addMetadata(QStringLiteral("type"), QString::fromLatin1(type));
    return QVariant();
}

// A 64-bit whole number in the narrowest script number that holds it exactly.
CefRefPtr<CefV8Value> signedNumber(qint64 value) {
    // 2147483647 still goes as an int; 2147483648 goes as a double.
    if (value >= std::numeric_limits<int32>::min() && value <= std::numeric_limits<int32>::max())
        return CefV8Value::CreateInt(static_cast<int32>(value));
    return CefV8Value::CreateDouble(static_cast<double>(value));
}

CefRefPtr<CefV8Value> unsignedNumber(quint64 value) {
    // 4294967295 still fits a uint; 4294967296 becomes a double.
    if (value <= std::numeric_limits<uint32>::max())
        return CefV8Value::CreateUInt(static_cast<uint32>(value));
    return CefV8Value::CreateDouble(static_cast<double>(value));
}

template <class Map>
CefRefPtr<CefV8Value> objectFromEntries(const Map& entries) {
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr);
    if (!object)
        return nullptr;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        CefRefPtr<CefV8Value> value = JSBridgeTypeConverter::ConvertFromQtToV8(it.value());
        // A value without a script form leaves its key out, so the page reads undefined there.
        if (value)
            object->SetValue(toCefString(it.key()), value, V8_PROPERTY_ATTRIBUTE_NONE);
    }
    return object;
}

}  // namespace

CefRefPtr<CefV8Value> JSBridgeTypeConverter::ConvertFromQtToV8(const QVariant& value) {
    CefRefPtr<CefV8Value> out;
    // Only an unknown type is logged here. Failures inside a container, and invalid dates, have
    // already been logged where they occurred.
    if (!ConvertSupportedFromQtToV8(value, out))
        logUnsupportedQtValue(value);
    return out;
}

bool JSBridgeTypeConverter::ConvertSupportedFromQtToV8(const QVariant& value, CefRefPtr<CefV8Value>& out) {
    // Cleared first, so no earlier value survives a failure. The result tells only whether the
    // type is known: an invalid date gives true with a null value.
    out = nullptr;
    switch (static_cast<int>(value.type())) {
    case QMetaType::Bool:
        out = CefV8Value::CreateBool(value.toBool());
        return true;
    case QMetaType::Int:
    case QMetaType::Short:
        out = CefV8Value::CreateInt(value.toInt());
        return true;
    case QMetaType::UInt:
    case QMetaType::UShort:
        out = CefV8Value::CreateUInt(value.toUInt());
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        out = CefV8Value::CreateDouble(value.toDouble());
        return true;
    case QMetaType::Long:
        out = signedNumber(value.value<long>());
        return true;
    case QMetaType::ULong:
        out = unsignedNumber(value.value<ulong>());
        return true;
    case QMetaType::LongLong:
        // A double whatever the size, unlike long above: 5 goes as 5.0. Whole numbers are exact up
        // to 2^53, or 9007199254740992.
        out = CefV8Value::CreateDouble(static_cast<double>(value.toLongLong()));
        return true;
    case QMetaType::ULongLong:
        out = CefV8Value::CreateDouble(static_cast<double>(value.toULongLong()));
        return true;
    case QMetaType::QString:
        out = CefV8Value::CreateString(toCefString(value.toString()));
        return true;
    case QMetaType::QVariant:
        // A variant held in a variant is unwrapped and converted as its content; if that is
        // unsupported, the inner call logs it and this one still gives true.
        out = ConvertFromQtToV8(*static_cast<const QVariant*>(value.constData()));
        return true;
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
        out = convertDate(value);
        return true;
    case QMetaType::QVariantList:
        out = ConvertListFromQtToV8(value.toList());
        return true;
    case QMetaType::QStringList:
        out = ConvertStringListFromQtToV8(value.toStringList());
        return true;
    case QMetaType::QVariantMap:
        out = ConvertMapFromQtToV8(value.toMap());
        return true;
    case QMetaType::QVariantHash:
        out = ConvertHashFromQtToV8(value.toHash());
        return true;
    default:
        // The id of QList<int> is assigned at run time, so it cannot be a case label.
        if (value.userType() == qMetaTypeId<QList<int>>()) {
            out = ConvertIntListFromQtToV8(value.value<QList<int>>());
            return true;
        }
        return false;
    }
}

// Registration lets the toolkit copy such a list for queued signal deliveries.
void JSBridgeTypeConverter::registerUserTypes() { qRegisterMetaType<QList<int>>(); }

CefRefPtr<CefV8Value> JSBridgeTypeConverter::convertDate(const QVariant& value) {
    const QDateTime instant = value.toDateTime();
    if (!instant.isValid()) {
        logUnsupportedQtValue(value);
        return nullptr;
    }
    // Down to the second the instant lies in, before 1970 too (the toolkit's own seconds round
    // toward 1970).
    const qint64 ms = instant.toMSecsSinceEpoch();
    // Division rounds toward zero, so a negative remainder takes one more second off: -1500 ms
    // gives -1 - 1 = -2, while -2000 ms leaves no remainder and stays -2.
    const qint64 seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    CefTime time;
    time.SetTimeT(static_cast<time_t>(seconds));
    return CefV8Value::CreateDate(time);
}

CefRefPtr<CefV8Value> JSBridgeTypeConverter::ConvertListFromQtToV8(const QVariantList& list) {
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(list.size());
    if (!array)
        return nullptr;
    for (int i = 0; i < list.size(); ++i) {
        CefRefPtr<CefV8Value> element = ConvertFromQtToV8(list[i]);
        // A failed element is left unset, so later elements keep their index and the array its
        // length.
        if (element)
            array->SetValue(i, element);
    }
    return array;
}

CefRefPtr<CefV8Value> JSBridgeTypeConverter::ConvertStringListFromQtToV8(const QStringList& list) {
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(list.size());
    if (!array)
        return nullptr;
    for (int i = 0; i < list.size(); ++i)
        array->SetValue(i, CefV8Value::CreateString(toCefString(list[i])));
    return array;
}

CefRefPtr<CefV8Value> JSBridgeTypeConverter::ConvertIntListFromQtToV8(const QList<int>& list) {
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(list.size());
    if (!array)
        return nullptr;
    for (int i = 0; i < list.size(); ++i)
        array->SetValue(i, CefV8Value::CreateInt(list[i]));
    return array;
}

CefRefPtr<CefV8Value> JSBridgeTypeConverter::ConvertMapFromQtToV8(const QVariantMap& map) {
    return objectFromEntries(map);
}

CefRefPtr<CefV8Value> JSBridgeTypeConverter::ConvertHashFromQtToV8(const QVariantHash& hash) {
    return objectFromEntries(hash);
}

QVariant JSBridgeTypeConverter::ConvertFromV8ToQt(CefRefPtr<CefV8Value> value) {
    // Starts empty for each outermost value, so separate conversions share nothing.
    std::vector<CefRefPtr<CefV8Value>> enclosing;
    return convertFromV8(value, enclosing);
}

QVariant JSBridgeTypeConverter::convertFromV8(CefRefPtr<CefV8Value> value,
                                              std::vector<CefRefPtr<CefV8Value>>& enclosing) {
    if (!value)
        return unsupportedScriptValue("Unknown");
    if (value->IsString()) {
        QString text = toQString(value->GetStringValue());
        // The text ends at its first NUL character: "ab", NUL, "cd" gives "ab".
        const int end = text.indexOf(QChar(0));
        if (end >= 0)
            text.truncate(end);
        return text;
    }
    // Functions and dates are script objects too, so both must be tested before IsObject, or they
    // would be read as maps of their properties.
    if (value->IsFunction())
        return unsupportedScriptValue("Function");
    // Only whole seconds are kept; the milliseconds of the script date are dropped.
    if (value->IsDate())
        return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(value->GetDateValue().GetTimeT()));
    if (value->IsNull())
        return unsupportedScriptValue("Null");
    if (value->IsUndefined())
        return unsupportedScriptValue("Undefined");
    if (value->IsBool())
        return value->GetBoolValue();
    // Unsigned first: every non-negative whole number is a uint, which the overload choice of the
    // bound methods relies on.
    if (value->IsUInt())
        return value->GetUIntValue();
    if (value->IsInt())
        return value->GetIntValue();
    if (value->IsDouble())
        return value->GetDoubleValue();
    if (value->IsObject())
        return convertContainerFromV8(value, enclosing);
    return unsupportedScriptValue("Unknown");
}

// An array (QVariantList, every element at its index) or another object (QVariantMap).
QVariant JSBridgeTypeConverter::convertContainerFromV8(CefRefPtr<CefV8Value> value,
                                                       std::vector<CefRefPtr<CefV8Value>>& enclosing) {
    // The stack holds the containers around this one, so kMaxDepth nested levels are converted and
    // the next one is refused.
    if (static_cast<int>(enclosing.size()) >= kMaxDepth)
        return unsupportedScriptValue("TooDeep");
    for (const CefRefPtr<CefV8Value>& outer : enclosing) {
        // Only enclosing containers are compared, by identity. An object that appears twice side
        // by side is no cycle and is converted both times.
        if (outer->IsSame(value))
            return unsupportedScriptValue("Cycle");
    }
    enclosing.push_back(value);
    QVariant result;
    if (value->IsArray()) {
        QVariantList list;
        const int length = value->GetArrayLength();
        list.reserve(length);
        // An element that cannot be converted is appended as an invalid variant, which keeps the
        // later ones at their own index.
        for (int i = 0; i < length; ++i)
            list.append(convertFromV8(value->GetValue(i), enclosing));
        result = list;
    } else {
        QVariantMap map;
        std::vector<CefString> keys;
        value->GetKeys(keys);
        // Here too a failed value keeps its key, with an invalid variant. The map sorts by key, so
        // the page's property order is not kept.
        for (const CefString& key : keys)
            map.insert(toQString(key), convertFromV8(value->GetValue(key), enclosing));
        result = map;
    }
    // Matches the push above; without it, siblings read later would count this container as one
    // enclosing them.
    enclosing.pop_back();
    return result;
}

}  // namespace JS
}  // namespace Vorlyn
