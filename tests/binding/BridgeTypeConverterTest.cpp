// Toolkit variants and script values converted both ways, in a script context of this process:
// every variant type the page may be given, every kind of script value the page may pass, whole
// numbers of 32 and 64 bits at their edges, and dates on both sides of 1970 and beyond 2106.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QPoint>
#include <QUrl>

#include <string>
#include <vector>

#include "ScriptValueText.h"
#include "Util/TempHomeAndLogLines.h"
#include "binding/JSBridgeTypeConverter.h"
#include "platform/cef/testing/cef_test_hooks.h"

using namespace Vorlyn;
using Fixture::describe;
using JS::JSBridgeTypeConverter;

namespace {

// A type the converter has no rule for: the last case of the first table wraps it in a variant and
// expects no script value and one event.
struct Opaque {
    int value = 0;
};

}  // namespace

// The macro specializes a template of the toolkit's global namespace, so the unnamed namespace is
// closed before it and opened again after it. Without it QVariant::fromValue(Opaque{}) would not
// compile.
Q_DECLARE_METATYPE(Opaque)

namespace {

// A variant written out as its type name and value; containers element by element.
std::string describe(const QVariant& v) {
    // This must come before the type name is read: an invalid variant has a null name, from which
    // no std::string may be built.
    if (!v.isValid()) return "invalid";
    const std::string type = v.typeName();
    if (v.type() == QVariant::List) {
        std::string out;
        // Every kind of item writes at least one character, an invalid one included, so an empty
        // `out` means that this is the first item and takes no comma.
        for (const QVariant& item : v.toList()) out += (out.empty() ? "" : ",") + describe(item);
        return "[" + out + "]";
    }
    if (v.type() == QVariant::Map) {
        std::string out;
        // toMap() returns a new map at each call, so one copy is kept for begin() and end() to
        // belong together. It runs in key order: {b: 1, a: 'x'} is written with a first.
        const QVariantMap map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            out += (out.empty() ? "" : ",") + it.key().toStdString() + ":" + describe(it.value());
        return "{" + out + "}";
    }
    // Whole seconds since 1970 read the same in every time zone. The milliseconds are lost here,
    // so new Date(1500) is written as QDateTime:1.
    if (v.type() == QVariant::DateTime) return type + ":" + std::to_string(v.toDateTime().toSecsSinceEpoch());
    return type + ":" + v.toString().toStdString();
}

// Gives each test its own script context. The assertion in SetUp keeps the test body from running
// without one.
class BridgeTypeConverter : public ::testing::Test {
protected:
    void SetUp() override { m_context = CefTestCreateScriptContext(); ASSERT_TRUE(m_context); }
    void TearDown() override { CefTestReleaseScriptContext(m_context); }

    // The check is an EXPECT because an ASSERT cannot stand in a function that returns a value.
    // Code that throws is reported with its text, and the test goes on with whatever `value`
    // holds.
    CefRefPtr<CefV8Value> eval(const std::string& code) {
        CefRefPtr<CefV8Value> value;
        CefRefPtr<CefV8Exception> exception;
        EXPECT_TRUE(m_context->Eval(code, value, exception)) << code;
        return value;
    }

    CefRefPtr<CefV8Context> m_context;
};

QDateTime utc(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }

TEST_F(BridgeTypeConverter, GivesEachToolkitValueItsScriptValueOrNoneWithOneEvent) {
    // The shifts are done in 64 bits, since 1 << 32 does not fit an int. The edges follow from the
    // script kinds: 2^31-1 is the last int, 2^31 is still an unsigned number, and 2^32 fits
    // neither and becomes a double. The casts to long below need a long of 64 bits.
    const qint64 two31 = qint64(1) << 31, two32 = qint64(1) << 32, two40 = qint64(1) << 40;
    QVariantMap sorted;
    sorted.insert(QStringLiteral("b"), 2);
    sorted.insert(QStringLiteral("a"), QStringLiteral("x"));
    // The unsupported value sits among supported ones, to show that it costs only its own key and
    // one event, not the whole map.
    sorted.insert(QStringLiteral("u"), QUrl(QStringLiteral("https://www.tarsek.com/")));
    QVariantHash hash;
    // One key only, as a hash promises no order in which several would come out.
    hash.insert(QStringLiteral("k"), true);
    struct Case {
        const char* what;
        QVariant value;
        std::string script;
        int unsupported;  // "UnsupportedQtToV8Conversion" events
    } cases[] = {
        {"bool", true, "b:true", 0},
        {"int", -5, "i:-5", 0},
        {"uint", 4294967295u, "u:4294967295", 0},
        {"double", 2.5, "d:2.5", 0},
        {"float", QVariant::fromValue(1.5f), "d:1.5", 0},
        {"short", QVariant::fromValue(short(-3)), "i:-3", 0},
        {"ushort", QVariant::fromValue(ushort(65535)), "i:65535", 0},
        {"string of several scripts", QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x8E\xB5"), "s:\"caf\xC3\xA9 \xF0\x9F\x8E\xB5\"",
         0},
        {"long 2^31-1", QVariant::fromValue(long(two31 - 1)), "i:2147483647", 0},
        {"long 2^31", QVariant::fromValue(long(two31)), "u:2147483648", 0},
        {"long 2^32", QVariant::fromValue(long(two32)), "d:4294967296", 0},
        {"long 2^40", QVariant::fromValue(long(two40)), "d:1099511627776", 0},
        {"long -2^31", QVariant::fromValue(long(-two31)), "i:-2147483648", 0},
        {"long -2^31-1", QVariant::fromValue(long(-two31 - 1)), "d:-2147483649", 0},
        {"ulong 2^31-1", QVariant::fromValue(ulong(two31 - 1)), "i:2147483647", 0},
        {"ulong 2^31", QVariant::fromValue(ulong(two31)), "u:2147483648", 0},
        {"ulong 2^32", QVariant::fromValue(ulong(two32)), "d:4294967296", 0},
        {"ulong 2^40", QVariant::fromValue(ulong(two40)), "d:1099511627776", 0},
        {"qlonglong above 2^31", QVariant::fromValue(qlonglong(3) << 30), "u:3221225472", 0},
        {"qulonglong 2^63", QVariant::fromValue(qulonglong(1) << 63), "d:9.2233720368547758e+18", 0},
        {"a variant in a variant", QVariant::fromValue(QVariant(7)), "i:7", 0},
        {"QDateTime", utc(1700000000), "date:1700000000", 0},
        {"QDate", QDate(2001, 2, 3), "date:" + std::to_string(QDate(2001, 2, 3).startOfDay().toSecsSinceEpoch()), 0},
        {"list with a hole", QVariantList{1, QUrl(QStringLiteral("https://www.tarsek.com/")), QStringLiteral("x")},
         "[i:1,undefined,s:\"x\"]", 1},
        {"string list", QStringList{QStringLiteral("b"), QStringLiteral("a")}, "[s:\"b\",s:\"a\"]", 0},
        {"list of int (a table of contents)", QVariant::fromValue(QList<int>{-1, 150, 14330}), "[i:-1,i:150,i:14330]", 0},
        {"empty list of int", QVariant::fromValue(QList<int>{}), "[]", 0},
        {"map: sorted keys, an unsupported value leaves its key out", sorted, "{a:s:\"x\",b:i:2}", 1},
        {"hash", hash, "{k:b:true}", 0},
        {"invalid variant", QVariant(), "none", 1},
        {"QUrl", QUrl(QStringLiteral("https://www.tarsek.com/")), "none", 1},
        {"QByteArray", QByteArray("ab"), "none", 1},
        {"QChar", QChar('a'), "none", 1},
        {"QPoint", QPoint(1, 2), "none", 1},
        {"a null date-time", QDateTime(), "none", 1},
        {"a user type", QVariant::fromValue(Opaque{}), "none", 1},
    };
    for (const Case& c : cases) {
        // Made anew for each case, before the conversion, so the counts below belong to this value
        // alone.
        Fixture::LineCatcher log;
        EXPECT_EQ(describe(JSBridgeTypeConverter::ConvertFromQtToV8(c.value)), c.script) << c.what;
        EXPECT_EQ(log.lines.size(), c.unsupported) << c.what << "\n" << log.lines.join("\n").toStdString();
        // Together with the count of all lines above, this shows that the conversion logs nothing
        // but these events.
        EXPECT_EQ(log.lines.filter(QStringLiteral(" : UnsupportedQtToV8Conversion : ")).size(), c.unsupported)
            << c.what;
    }
}

// The script is evaluated, converted and compared as text, then the log is checked. The rows fix
// the order in which number kinds are tried: 5 becomes uint, -5 int, and 4294967296, which fits
// neither, double. An object listed twice side by side is no cycle; only one that contains itself
// is.
TEST_F(BridgeTypeConverter, GivesEachScriptValueTheFirstVariantItFitsOrInvalidWithItsEvent) {
    struct Case {
        const char* code;
        std::string variant;
        const char* event;  // the "type" of the one "UnsupportedV8ToQtConversion", "" for none
        // Rows that leave this out expect a single failure. It is read only when `event` is not
        // empty.
        const char* count = "count = 1";
    } cases[] = {
        {"'ab\\u0000cd'", "QString:ab", ""},
        {"''", "QString:", ""},
        {"5", "uint:5", ""},
        {"5.0", "uint:5", ""},
        {"4294967295", "uint:4294967295", ""},
        {"-5", "int:-5", ""},
        {"-2147483648", "int:-2147483648", ""},
        {"-2147483649", "double:-2147483649", ""},
        {"4294967296", "double:4294967296", ""},
        {"2.5", "double:2.5", ""},
        {"-0", "double:0", ""},
        {"true", "bool:true", ""},
        {"new Date(1500)", "QDateTime:1", ""},
        {"null", "invalid", "Null"},
        {"undefined", "invalid", "Undefined"},
        {"(function f() {})", "invalid", "Function"},
        {"[1, 'x', [true], null]", "[uint:1,QString:x,[bool:true],invalid]", "Null"},
        {"({b: 1, a: 'x', f: function () {}})", "{a:QString:x,b:uint:1,f:invalid}", "Function"},
        {"(function () { var o = {}; o.self = o; return o; })()", "{self:invalid}", "Cycle"},
        {"(function () { var a = [1]; a.push(a); return a; })()", "[uint:1,invalid]", "Cycle"},
        {"(function () { var o = {}; return [o, o]; })()", "[{},{}]", ""},
        {"(function () { var v = 1; for (var i = 0; i < 600; ++i) v = [v]; return v; })()", "deep", "TooDeep"},
        // One line per conversion, whatever it holds: the first failure's type and their count.
        {"(function () { var a = [1]; a.length = 4; return a; })()", "[uint:1,invalid,invalid,invalid]",
         "type = Undefined", "count = 3"},
        {"[null, undefined, function () {}, [null]]", "[invalid,invalid,invalid,[invalid]]", "type = Null",
         "count = 4"},
        // A page's array of holes is refused before anything of it is read or reserved.
        {"(function () { var a = []; a.length = 200000; return a; })()", "invalid", "type = TooLong", "count = 1"},
        {"(function () { var a = []; a.length = 100001; return [1, a]; })()", "[uint:1,invalid]", "TooLong",
         "count = 1"},
        {"(function () { var a = []; a.length = 4294967295; return a; })()", "invalid", "TooLong"},
    };
    for (const Case& c : cases) {
        // Evaluated before the log is caught, so that only lines of the conversion are counted.
        CefRefPtr<CefV8Value> value = eval(c.code);
        Fixture::LineCatcher log;
        const QVariant variant = JSBridgeTypeConverter::ConvertFromV8ToQt(value);
        // "deep" is a marker, not an expected text: for the 600 nested arrays only the event and
        // its count are checked, not what is left of the value.
        if (c.variant != "deep") {
            EXPECT_EQ(describe(variant), c.variant) << c.code;
        }
        const QString event = c.event;
        // However many failures a value holds, one line is expected: [null, undefined, function ()
        // {}, [null]] has four of them and logs one line with count = 4.
        EXPECT_EQ(log.lines.size(), event.isEmpty() ? 0 : 1) << c.code << "\n" << log.lines.join("\n").toStdString();
        if (!event.isEmpty()) {
            // The two searches are independent, but as exactly one line is expected above, both
            // must match that same line.
            EXPECT_TRUE(log.any(QStringLiteral(" : UnsupportedV8ToQtConversion : ")) && log.any(event)) << c.code;
            EXPECT_TRUE(log.any(QString::fromLatin1(c.count))) << c.code << "\n" << log.lines.join("\n").toStdString();
        }
    }
}

TEST_F(BridgeTypeConverter, DatesRoundTripToTheirSecondOnBothSidesOf1970AndBeyond2106) {
    // The second value is 70 years of 365 days before 1970, in January 1900. Its product,
    // 2207520000, is beyond a 32-bit int, hence the LL. 4294967295 is the last second an unsigned
    // 32-bit count can hold, and 7258118400 is the start of the year 2200.
    const qint64 seconds[] = {-1, -86400LL * 365 * 70, 0, 1, 4294967295LL, 4294967296LL, 7258118400LL};
    for (qint64 s : seconds) {
        // The added 999 ms must be dropped downward. For -1 the moment is 1 ms before 1970, so
        // rounding to the nearest second or toward zero would give 0 instead of -1.
        CefRefPtr<CefV8Value> date = JSBridgeTypeConverter::ConvertFromQtToV8(utc(s).addMSecs(999));
        // An ASSERT, since the next line reads through `date` and would crash on a null one.
        ASSERT_TRUE(date && date->IsDate()) << s;
        EXPECT_EQ(static_cast<long long>(date->GetDateValue().GetTimeT()), s) << "to the page, " << s;
        EXPECT_EQ(JSBridgeTypeConverter::ConvertFromV8ToQt(date).toDateTime().toSecsSinceEpoch(), s) << "back, " << s;
    }
    // A page's date with milliseconds before 1970 drops them downward, to the second it lies in.
    EXPECT_EQ(JSBridgeTypeConverter::ConvertFromV8ToQt(eval("new Date(-500)")).toDateTime().toSecsSinceEpoch(), -1);
}

}  // namespace
