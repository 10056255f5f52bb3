/*
 * Values travel to the script by a recursive walk that feeds one tree builder: addToTree reports a
 * value, and addElement wraps it for members, elements and nested variants and logs an unsupported
 * type there. For the way back, convertFromV8 and convertContainerFromV8 call each other and share
 * one FromV8 record, which holds the containers being read and the failures met. ConvertFromV8ToQt
 * turns that record into a single event at the end. The typed entry points wrap their argument in
 * a variant and take the general path.
 */
#include "binding/JSBridgeTypeConverter.h"

#include <QDateTime>

#include <limits>

#include "Util/src/LogStream.h"
#include "ipc/TextConversion.h"

namespace Vorlyn {
namespace JS {

namespace {

void logUnsupportedQtValue(const QVariant& value) {
    VORLYN_LOG(Logging::Error, "JSBridgeTypeConverter")
        .setEventName(QStringLiteral("UnsupportedQtToV8Conversion"))
        .addMetadata(QStringLiteral("type"), QString::fromLatin1(value.typeName()));
}

// What `value` holds, which is a T exactly, read in place: a copy costs its reference count, and
// iterating a shared list that is not const copies it whole.
template <typename T>
const T& held(const QVariant& value) {
    return *static_cast<const T*>(value.constData());
}

// The next value of `tree`, named `name` inside an object: the member's name goes first.
bool named(CefV8ValueBuilder& tree, const QString* name) {
    // The name is null for the root value and for array elements. Callers join this with the value
    // by &&, so a refused key stops the value too.
    return !name || tree.Key(reinterpret_cast<const char16*>(name->constData()), size_t(name->size()));
}

bool addText(CefV8ValueBuilder& tree, const QString& text) {
    return tree.String(reinterpret_cast<const char16*>(text.constData()), size_t(text.size()));
}

// A 64-bit whole number as the narrowest script number that holds it exactly.
bool addSigned(CefV8ValueBuilder& tree, qint64 value) {
    // 3000000000 does not fit an int32 (at most 2147483647), so it goes out as a double here,
    // while addUnsigned still sends it as an unsigned int.
    if (value >= std::numeric_limits<int32>::min() && value <= std::numeric_limits<int32>::max())
        return tree.Int(static_cast<int32>(value));
    return tree.Double(static_cast<double>(value));
}

bool addUnsigned(CefV8ValueBuilder& tree, quint64 value) {
    if (value <= std::numeric_limits<uint32>::max())
        return tree.UInt(static_cast<uint32>(value));
    return tree.Double(static_cast<double>(value));
}

}  // namespace

CefRefPtr<CefV8Value> JSBridgeTypeConverter::ConvertFromQtToV8(const QVariant& value) {
    CefRefPtr<CefV8Value> out;
    // An unsupported root type is logged here; addElement logs those further in and convertDate
    // its own, so no value is logged twice.
    if (!ConvertSupportedFromQtToV8(value, out))
        logUnsupportedQtValue(value);
    return out;
}

bool JSBridgeTypeConverter::ConvertSupportedFromQtToV8(const QVariant& value, CefRefPtr<CefV8Value>& out) {
    out = nullptr;
    CefRefPtr<CefV8ValueBuilder> tree = CefV8ValueBuilder::Create();
    // Without a builder the answer is still true: the type was not judged, so the caller must not
    // log it as unsupported.
    if (!tree)
        return true;
    const Reported reported = addToTree(*tree, value, nullptr);
    if (reported == Reported::Value)
        out = tree->Finish();
    return reported != Reported::Unsupported;
}

// False tells the array branch to write a hole in the value's place. An object needs no such step,
// because the member's name was not written either.
bool JSBridgeTypeConverter::addElement(CefV8ValueBuilder& tree, const QVariant& value, const QString* name) {
    const Reported reported = addToTree(tree, value, name);
    if (reported == Reported::Unsupported)
        logUnsupportedQtValue(value);
    return reported == Reported::Value;
}

JSBridgeTypeConverter::Reported JSBridgeTypeConverter::addToTree(CefV8ValueBuilder& tree, const QVariant& value,
                                                                  const QString* name) {
    // The tree builder refuses only events out of order or without a context: then nothing is there.
    const auto reported = [](bool added) { return added ? Reported::Value : Reported::Nothing; };
    // A member whose value has no script form is left out; an element leaves a hole.
    const auto addMembers = [&tree](const auto& entries) {
        tree.StartObject();
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
            addElement(tree, it.value(), &it.key());
        return tree.EndObject();
    };
    // type() folds every user type into one value, which lands in the default branch. The cast to
    // int allows the QMetaType names, since QVariant::Type has none for short, long or float.
    switch (static_cast<int>(value.type())) {
    case QMetaType::Bool:
        return reported(named(tree, name) && tree.Bool(value.toBool()));
    case QMetaType::Int:
    case QMetaType::Short:
        return reported(named(tree, name) && tree.Int(value.toInt()));
    case QMetaType::UInt:
    case QMetaType::UShort:
        return reported(named(tree, name) && tree.UInt(value.toUInt()));
    case QMetaType::Double:
    case QMetaType::Float:
        return reported(named(tree, name) && tree.Double(value.toDouble()));
    case QMetaType::Long:
        return reported(named(tree, name) && addSigned(tree, value.value<long>()));
    case QMetaType::ULong:
        return reported(named(tree, name) && addUnsigned(tree, value.value<ulong>()));
    case QMetaType::LongLong:
        return reported(named(tree, name) && tree.Double(static_cast<double>(value.toLongLong())));
    case QMetaType::ULongLong:
        return reported(named(tree, name) && tree.Double(static_cast<double>(value.toULongLong())));
    case QMetaType::QString:
        return reported(named(tree, name) && addText(tree, held<QString>(value)));
    // addElement has logged an unsupported inner value by the time it returns, so answering
    // Unsupported here would log it a second time.
    case QMetaType::QVariant:
        // A variant in a variant is supported whatever it holds; what it holds may give nothing.
        return addElement(tree, held<QVariant>(value), name) ? Reported::Value : Reported::Nothing;
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime: {
        // Converted before the name goes out: a key written ahead of a failed date would stand in
        // the tree without a value.
        CefRefPtr<CefV8Value> date = convertDate(value);
        return reported(date && named(tree, name) && tree.Value(date));
    }
    case QMetaType::QVariantList: {
        if (!named(tree, name) || !tree.StartArray())
            return Reported::Nothing;
        // With 1, an unsupported value and 3, the builder receives 1, a hole and 3, so 3 keeps
        // index 2 and the length stays 3.
        for (const QVariant& element : held<QVariantList>(value))
            if (!addElement(tree, element, nullptr))
                tree.Hole();
        return reported(tree.EndArray());
    }
    case QMetaType::QStringList: {
        if (!named(tree, name) || !tree.StartArray())
            return Reported::Nothing;
        for (const QString& text : held<QStringList>(value))
            addText(tree, text);
        return reported(tree.EndArray());
    }
    case QMetaType::QVariantMap:
        return reported(named(tree, name) && addMembers(held<QVariantMap>(value)));
    case QMetaType::QVariantHash:
        return reported(named(tree, name) && addMembers(held<QVariantHash>(value)));
    default:
        if (value.userType() != qMetaTypeId<QList<int>>())
            return Reported::Unsupported;
        if (!named(tree, name) || !tree.StartArray())
            return Reported::Nothing;
        for (int number : held<QList<int>>(value))
            tree.Int(number);
        return reported(tree.EndArray());
    }
}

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
    // Division truncates toward zero, so a negative remainder takes one more second off: -1500 ms
    // gives -1 with remainder -500, hence -2, while -2000 ms has remainder 0 and stays -2.
    const qint64 seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    CefTime time;
    time.SetTimeT(static_cast<time_t>(seconds));
    return CefV8Value::CreateDate(time);
}

CefRefPtr<CefV8Value> JSBridgeTypeConverter::ConvertListFromQtToV8(const QVariantList& list) {
    return ConvertFromQtToV8(list);
}

CefRefPtr<CefV8Value> JSBridgeTypeConverter::ConvertStringListFromQtToV8(const QStringList& list) {
    return ConvertFromQtToV8(list);
}

// QVariant has no constructor for this list type; fromValue stores it as a user type, which
// addToTree picks up in its default branch.
CefRefPtr<CefV8Value> JSBridgeTypeConverter::ConvertIntListFromQtToV8(const QList<int>& list) {
    return ConvertFromQtToV8(QVariant::fromValue(list));
}

CefRefPtr<CefV8Value> JSBridgeTypeConverter::ConvertMapFromQtToV8(const QVariantMap& map) {
    return ConvertFromQtToV8(map);
}

CefRefPtr<CefV8Value> JSBridgeTypeConverter::ConvertHashFromQtToV8(const QVariantHash& hash) {
    return ConvertFromQtToV8(hash);
}

// Keeps the pointer and not a copy, so `type` must outlive the conversion; the callers pass string
// literals.
QVariant JSBridgeTypeConverter::FromV8::unsupported(const char* type) {
    if (failures++ == 0)
        firstFailure = type;
    return QVariant();
}

QVariant JSBridgeTypeConverter::ConvertFromV8ToQt(CefRefPtr<CefV8Value> value) {
    FromV8 conversion;
    const QVariant result = convertFromV8(value, conversion);
    // One line however many values failed: a page's array of holes must not become a line each.
    if (conversion.failures > 0) {
        VORLYN_LOG(Logging::Error, "JSBridgeTypeConverter")
            .setEventName(QStringLiteral("UnsupportedV8ToQtConversion"))
            .addMetadata(QStringLiteral("type"), QString::fromLatin1(conversion.firstFailure))
            .addMetadata(QStringLiteral("count"), conversion.failures);
    }
    return result;
}

QVariant JSBridgeTypeConverter::convertFromV8(CefRefPtr<CefV8Value> value, FromV8& conversion) {
    if (!value)
        return conversion.unsupported("Unknown");
    if (value->IsString()) {
        QString text = toQString(value->GetStringValue());
        const int end = text.indexOf(QChar(0));
        if (end >= 0)
            text.truncate(end);
        return text;
    }
    // Functions, dates and arrays are objects to the engine as well, so the first two must be
    // recognised before the IsObject test at the end.
    if (value->IsFunction())
        return conversion.unsupported("Function");
    if (value->IsDate())
        return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(value->GetDateValue().GetTimeT()));
    if (value->IsNull())
        return conversion.unsupported("Null");
    if (value->IsUndefined())
        return conversion.unsupported("Undefined");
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
        return convertContainerFromV8(value, conversion);
    return conversion.unsupported("Unknown");
}

// An array (QVariantList, every element at its index) or another object (QVariantMap).
QVariant JSBridgeTypeConverter::convertContainerFromV8(CefRefPtr<CefV8Value> value, FromV8& conversion) {
    std::vector<CefRefPtr<CefV8Value>>& enclosing = conversion.enclosing;
    // The size is the number of containers around this one. The 512th level has 511 around it and
    // passes; the 513th is refused.
    if (static_cast<int>(enclosing.size()) >= kMaxDepth)
        return conversion.unsupported("TooDeep");
    // Only the containers around this one are compared, so one object held by two members is no
    // cycle and is converted twice.
    for (const CefRefPtr<CefV8Value>& outer : enclosing) {
        if (outer->IsSame(value))
            return conversion.unsupported("Cycle");
    }
    const bool array = value->IsArray();
    // Asked before anything is reserved or read: the length is the page's to choose.
    const int length = array ? value->GetArrayLength() : 0;
    if (array && (length < 0 || length > kMaxArrayLength))
        return conversion.unsupported("TooLong");
    // Pushed before the children are read, since their depth and cycle checks look at this entry,
    // and popped after them so that siblings do not see it. The refusals above return before the
    // push, which keeps the two paired.
    enclosing.push_back(value);
    QVariant result;
    if (array) {
        QVariantList list;
        list.reserve(length);
        for (int i = 0; i < length; ++i)
            list.append(convertFromV8(value->GetValue(i), conversion));
        result = list;
    } else {
        QVariantMap map;
        std::vector<CefString> keys;
        value->GetKeys(keys);
        // A member that cannot be converted stays in the map with an invalid value.
        for (const CefString& key : keys)
            map.insert(toQString(key), convertFromV8(value->GetValue(key), conversion));
        result = map;
    }
    enclosing.pop_back();
    return result;
}

}  // namespace JS
}  // namespace Vorlyn
