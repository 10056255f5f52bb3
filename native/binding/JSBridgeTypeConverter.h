#pragma once
// Converts values between the toolkit's variants and the page's script values, both ways, for the
// toolkit objects bound into the page (their properties, method arguments and results, signal
// arguments). Stateless; never throws and never fails as a whole: a value it cannot express
// becomes "no value" (an empty reference, or an invalid variant) with one ERROR event of the
// component "JSBridgeTypeConverter", and inside a container only that element is lost (an array
// keeps its length with a hole, an object loses the key).
//
// Toolkit to script, by the variant's type as the toolkit reports it (every user type reads as the
// one user-type value, so none is converted): bool; int, short; uint, ushort; double, float; the
// 64-bit qlonglong and qulonglong as doubles; "long" and "ulong", which are 64 bits here, as an
// engine int (unsigned int) while they fit 32 bits and as a double beyond, never wrapped; QString;
// a variant held in a variant; QDate and QDateTime as a Date; QVariantList and QStringList as
// arrays; QVariantMap (sorted keys) and QVariantHash as plain objects; of the user types, QList<int>
// as an array of numbers (a CD's table of contents). Everything else, the invalid variant
// included, is "UnsupportedQtToV8Conversion".
//
// Script to toolkit, the first of these that applies: a string (cut at its first NUL) is QString;
// an array is QVariantList; a function, null and undefined are invalid ("UnsupportedV8ToQtConversion"
// with "Function", "Null", "Undefined"); a Date is a local QDateTime; a boolean is bool; a whole
// number from 0 to 4294967295 is uint (so 5.0 too), a negative whole number down to -2^31 int, any
// other number double; any other object is a QVariantMap of its enumerable keys; anything else is
// invalid ("Unknown"). An object met again inside itself ("Cycle") or nested deeper than kMaxDepth
// ("TooDeep") is invalid too, so a page's value can neither loop nor exhaust the stack, and so is an
// array longer than kMaxArrayLength ("TooLong"; a page makes one of 200,000 holes with one
// assignment to its length). One conversion logs one "UnsupportedV8ToQtConversion" whatever it
// holds: the "type" of its first failure and the "count" of them all.
//
// Dates cross as whole seconds since 1970-01-01 UTC, signed 64-bit, milliseconds dropped (rounded
// down), so every instant round-trips to its second. A variant whose own date-time conversion gives
// no valid date-time (a QTime, a null QDateTime) has no instant to give: it is unsupported.
//
// Thread: the renderer thread (TID_RENDERER), inside an entered script context.

#include <QHash>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <vector>

#include "platform/cef/cef_v8.h"
#include "platform/cef/cef_v8_builder.h"

namespace Vorlyn {
namespace JS {

class JSBridgeTypeConverter {
public:
    // The deepest nesting of script containers converted to the toolkit.
    static constexpr int kMaxDepth = 512;
    // The longest script array converted to the toolkit; the page's own lists are far shorter.
    static constexpr int kMaxArrayLength = 100000;

    // Empty when the variant's type is not supported.
    static CefRefPtr<CefV8Value> ConvertFromQtToV8(const QVariant& value);
    // The same, except that a variant of an unsupported type is not logged: false, `out` empty.
    // A supported one is true even when its value gives nothing (which is logged).
    static bool ConvertSupportedFromQtToV8(const QVariant& value, CefRefPtr<CefV8Value>& out);
    // Invalid when the value's kind is not supported.
    static QVariant ConvertFromV8ToQt(CefRefPtr<CefV8Value> value);
    // Makes the toolkit's type registry know the user types converted here, which it registers
    // only on first use, so that a bound method's result of such a type is found by its name.
    static void registerUserTypes();

    static CefRefPtr<CefV8Value> ConvertListFromQtToV8(const QVariantList& list);
    static CefRefPtr<CefV8Value> ConvertStringListFromQtToV8(const QStringList& list);
    static CefRefPtr<CefV8Value> ConvertIntListFromQtToV8(const QList<int>& list);
    static CefRefPtr<CefV8Value> ConvertMapFromQtToV8(const QVariantMap& map);
    static CefRefPtr<CefV8Value> ConvertHashFromQtToV8(const QVariantHash& hash);

private:
    // One conversion from the page: the containers being converted around the current value,
    // outermost first, and the values that could not be converted.
    struct FromV8 {
        std::vector<CefRefPtr<CefV8Value>> enclosing;
        int failures = 0;
        const char* firstFailure = nullptr;

        // Counts a value that is not converted; invalid.
        QVariant unsupported(const char* type);
    };
    static QVariant convertFromV8(CefRefPtr<CefV8Value> value, FromV8& conversion);
    static QVariant convertContainerFromV8(CefRefPtr<CefV8Value> value, FromV8& conversion);
    static CefRefPtr<CefV8Value> convertDate(const QVariant& value);
    // What reporting a value to a tree builder came to.
    enum class Reported {
        Value,
        Nothing,      // a supported type whose value gives nothing (logged where found)
        Unsupported,  // a type with no script form (not logged yet)
    };
    // Reports `value` to `tree` as its next value, after the member name `name` inside an object:
    // a container's whole tree in one go. Nothing at all is reported unless it answers Value.
    static Reported addToTree(CefV8ValueBuilder& tree, const QVariant& value, const QString* name);
    // The same for a member or an element, with an unsupported one logged.
    static bool addElement(CefV8ValueBuilder& tree, const QVariant& value, const QString* name);
};

}  // namespace JS
}  // namespace Vorlyn
