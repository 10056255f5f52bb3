/*
 * Checks the conversions between Qt variants and the engine's dictionary and list values in both
 * directions. One table of values feeds the round trip, which looks at the engine type chosen on
 * the way out and at the exact Qt type on the way back. The other tests fix the byte layout of
 * numbers that travel as binaries, what happens to types that are not carried and to malformed
 * binaries, and that converting adds to a target instead of replacing it. The last two cover
 * finding a message's payload and sending when there is no browser.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <vector>

#include "Util/TempHomeAndLogLines.h"
#include "ipc/ProcessMessageUtil.h"

using namespace Vorlyn;

namespace {

// One value and what should become of it. The value that comes back may differ in type from the
// one sent: a long of -5 is stored as an int and returns as one.
struct CarriedCase {
    const char* name;
    QVariant value;
    CefValueType engineType;
    QVariant back;  // what comes back, with its type
};

// Puts a map in a list in a map, with empty maps at two depths that must come back as maps rather
// than vanish. The number is 2 to the power 40, too big for 32 bits, so it also tests the binary
// form below the top level.
QVariantMap nestedMap() {
    QVariantMap inner{{"b", QVariantList{1, QString("x"), QVariantMap{}}}, {"n", QVariant(qulonglong(1) << 40)}};
    return QVariantMap{{"a", inner}, {"empty", QVariantMap{}}};
}

std::vector<CarriedCase> carriedCases() {
    // A byte-order mark first (a UTF-16 reader must not eat it) and a character outside the BMP.
    const QString text = QString::fromUtf16(u"\uFEFFcaf\u00E9 \U0001F3B5 \u6771\u4EAC");
    // A signed long picks its form by size: -5 fits an int, while -(1 << 40) does not and goes as
    // a 64-bit binary. Unsigned numbers are binaries even when small, since the engine's int is
    // signed and could not hold 4294967295. An unsigned long of 7 shrinks to uint, but 1 << 33
    // needs 64 bits and returns as qulonglong. A qlonglong stays 64 bits wide even for -2.
    return {
        {"bool", true, VTYPE_BOOL, true},
        {"int", -7, VTYPE_INT, -7},
        {"long in int range comes back as int", QVariant::fromValue<long>(-5), VTYPE_INT, -5},
        {"long beyond int travels as 64 bits", QVariant::fromValue<long>(-(1L << 40)), VTYPE_BINARY,
         QVariant(qlonglong(-(1LL << 40)))},
        {"uint stays unsigned", QVariant(5u), VTYPE_BINARY, QVariant(5u)},
        {"uint max", QVariant(std::numeric_limits<uint>::max()), VTYPE_BINARY,
         QVariant(std::numeric_limits<uint>::max())},
        {"ulong in 32 bits comes back as uint", QVariant::fromValue<unsigned long>(7), VTYPE_BINARY, QVariant(7u)},
        {"ulong beyond 32 bits", QVariant::fromValue<unsigned long>(1UL << 33), VTYPE_BINARY,
         QVariant(qulonglong(1ULL << 33))},
        {"longlong", QVariant(qlonglong(-2)), VTYPE_BINARY, QVariant(qlonglong(-2))},
        {"longlong min", QVariant(std::numeric_limits<qlonglong>::min()), VTYPE_BINARY,
         QVariant(std::numeric_limits<qlonglong>::min())},
        {"ulonglong max", QVariant(std::numeric_limits<qulonglong>::max()), VTYPE_BINARY,
         QVariant(std::numeric_limits<qulonglong>::max())},
        {"double", 2.5, VTYPE_DOUBLE, 2.5},
        {"string keeps every UTF-16 unit", text, VTYPE_STRING, text},
        {"empty string", QString(""), VTYPE_STRING, QString("")},
        {"nested maps and lists", nestedMap(), VTYPE_DICTIONARY, nestedMap()},
        {"empty map", QVariantMap{}, VTYPE_DICTIONARY, QVariantMap{}},
        {"list of a number and a list", QVariantList{1, QVariantList{2, 3}}, VTYPE_LIST,
         QVariantList{1, QVariantList{2, 3}}},
        {"empty list", QVariantList{}, VTYPE_LIST, QVariantList{}},
    };
}

// QVariant's == converts between numeric types; a round trip must also keep the type.
void expectSameValue(const QVariant& actual, const QVariant& expected, const char* name) {
    EXPECT_EQ(actual.userType(), expected.userType()) << name << ": " << actual.typeName();
    EXPECT_EQ(actual, expected) << name;
    // Containers are walked element by element, because == on whole maps or lists would use the
    // same converting comparison inside and let a nested 1 pass for 1u.
    if (expected.userType() == QMetaType::QVariantMap) {
        const QVariantMap a = actual.toMap(), e = expected.toMap();
        ASSERT_EQ(a.keys(), e.keys()) << name;
        for (const QString& key : e.keys())
            expectSameValue(a[key], e[key], name);
    } else if (expected.userType() == QMetaType::QVariantList) {
        const QVariantList a = actual.toList(), e = expected.toList();
        // Ends this call before the loop if the sizes differ, since indexing a shorter list would
        // run past its end. It does not end the calling test.
        ASSERT_EQ(a.size(), e.size()) << name;
        for (int i = 0; i < e.size(); ++i)
            expectSameValue(a[i], e[i], name);
    }
}

// The dictionary and the list are filled and read by separate functions, so each value goes
// through both and must get the same engine type in each.
TEST(ProcessMessageValues, EveryCarriedTypeRoundTripsThroughADictionaryAndAList) {
    Fixture::LineCatcher log;
    for (const CarriedCase& c : carriedCases()) {
        CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
        QtVariantMapToCefDictionaryValue(QVariantMap{{"v", c.value}}, dictionary);
        EXPECT_EQ(dictionary->GetType("v"), c.engineType) << c.name;
        QVariantMap map;
        CefDictionaryValueToQtVariantMap(dictionary, map);
        ASSERT_TRUE(map.contains("v")) << c.name;
        expectSameValue(map["v"], c.back, c.name);

        CefRefPtr<CefListValue> list = CefListValue::Create();
        QtVariantListToCefValueList(QVariantList{c.value}, list);
        EXPECT_EQ(list->GetType(0), c.engineType) << c.name;
        QVariantList values;
        CefValueListToQtVariantList(list, values);
        ASSERT_EQ(values.size(), 1) << c.name;
        expectSameValue(values[0], c.back, c.name);
    }
    // One catcher spans all the cases, so a single complaint about any carried type fails the
    // test.
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();
}

TEST(ProcessMessageValues, NumbersAreTaggedLittleEndianWords) {
    struct Case {
        QVariant value;
        std::vector<uint8_t> bytes;
    };
    // Four tag bytes come first, then the value with its lowest byte first: 4 bytes for uint, 8
    // for the 64-bit types. So 1 << 32 has its 1 in the fifth value byte, and -2 is 0xFE followed
    // by seven 0xFF. Both processes depend on this layout, so it is compared byte for byte and not
    // only by a round trip.
    const Case cases[] = {
        {QVariant(5u), {0xAA, 0xAA, 0xAA, 0xAA, 5, 0, 0, 0}},
        {QVariant(qlonglong(-2)), {0xCC, 0xCC, 0xCC, 0xCC, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {QVariant(qulonglong(1) << 32), {0xBB, 0xBB, 0xBB, 0xBB, 0, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
        QtVariantMapToCefDictionaryValue(QVariantMap{{"n", c.value}}, dictionary);
        CefRefPtr<CefBinaryValue> binary = dictionary->GetBinary("n");
        ASSERT_TRUE(binary) << c.value.typeName();
        std::vector<uint8_t> bytes(binary->GetSize());
        binary->GetData(bytes.data(), bytes.size(), 0);
        EXPECT_EQ(bytes, c.bytes) << c.value.typeName();
    }
}

TEST(ProcessMessageValues, TypesThatAreNotCarriedAreLoggedAndLeftOut) {
    const QVariant cases[] = {QVariant(),
                              QStringList{"a", "b"},
                              QByteArray("raw"),
                              QChar('c'),
                              QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC),
                              QVariant::fromValue<float>(1.5f),
                              QVariant::fromValue<short>(3)};
    for (const QVariant& value : cases) {
        // A new catcher for each value, so that exactly one line can be demanded per dropped
        // entry. The entry "kept" shows that a bad neighbour does not cost the rest of the map.
        Fixture::LineCatcher log;
        CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
        QtVariantMapToCefDictionaryValue(QVariantMap{{"kept", 1}, {"dropped", value}}, dictionary);
        const QString type = QString::fromLatin1(value.typeName());
        EXPECT_FALSE(dictionary->HasKey("dropped")) << type.toStdString();
        EXPECT_EQ(dictionary->GetInt("kept"), 1);
        ASSERT_EQ(log.lines.size(), 1) << type.toStdString();
        EXPECT_TRUE(log.lines[0].contains("UnsupportedQtToCefDictionaryValueConversion"));
        // An invalid QVariant has no type name, so type is empty and "type = " alone would match a
        // line naming any type. Adding " :" demands that nothing stands between the label and the
        // separator.
        EXPECT_TRUE(log.lines[0].contains("type = " + type + (type.isEmpty() ? " :" : ""))) << log.lines[0].toStdString();
    }
}

// A dictionary can leave a key out, but a list element has a position, so a null holds index 1 and
// 3 stays at index 2 while travelling. The reader drops the null, so the result is {1, 3} and the
// later element moves up. Each direction logs once.
TEST(ProcessMessageValues, AnUncarriedListElementTravelsAsNullAndIsDroppedOnArrival) {
    Fixture::LineCatcher log;
    CefRefPtr<CefListValue> list = CefListValue::Create();
    QtVariantListToCefValueList(QVariantList{1, QStringList{"x"}, 3}, list);
    ASSERT_EQ(list->GetSize(), 3u);
    EXPECT_EQ(list->GetType(1), VTYPE_NULL);

    QVariantList back;
    CefValueListToQtVariantList(list, back);
    EXPECT_EQ(back, (QVariantList{1, 3}));
    ASSERT_EQ(log.lines.size(), 2);
    EXPECT_TRUE(log.lines[0].contains("UnsupportedQtToCefDictionaryValueConversion"));
    EXPECT_TRUE(log.lines[1].contains("UnsupportedCefDictionaryValueToQtConversion"));
    // The number is the engine's value for VTYPE_NULL.
    EXPECT_TRUE(log.lines[1].contains("type = 1"));
}

TEST(ProcessMessageValues, ABinaryThatIsNotAWholeTaggedNumberGivesNoValue) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* event;  // null: a valid number
    };
    // A 32-bit number needs 8 bytes and a 64-bit one 12, tag included. The case one byte short has
    // 11. The last case has 18 bytes, of which the first 8 give the uint 9.
    const Case cases[] = {
        {"unknown tag", {1, 2, 3, 4, 5, 0, 0, 0}, "InvalidCefBinaryValueHeader"},
        {"empty", {}, "InvalidCefBinaryValueHeader"},
        {"half a tag", {0xAA, 0xAA}, "InvalidCefBinaryValueHeader"},
        // Shorter than its tag needs: the same event as a bad tag.
        {"32-bit tag without its value", {0xAA, 0xAA, 0xAA, 0xAA}, "InvalidCefBinaryValueHeader"},
        {"64-bit tag with one word", {0xBB, 0xBB, 0xBB, 0xBB, 1, 0, 0, 0}, "InvalidCefBinaryValueHeader"},
        {"64-bit tag one byte short", {0xCC, 0xCC, 0xCC, 0xCC, 1, 0, 0, 0, 0, 0, 0}, "InvalidCefBinaryValueHeader"},
        {"bytes after the number are ignored",
         {0xAA, 0xAA, 0xAA, 0xAA, 9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         nullptr},
    };
    for (const Case& c : cases) {
        Fixture::LineCatcher log;
        CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
        dictionary->SetBinary("n", CefBinaryValue::Create(c.bytes.data(), c.bytes.size()));
        QVariantMap map;
        CefDictionaryValueToQtVariantMap(dictionary, map);
        if (!c.event) {
            expectSameValue(map.value("n"), QVariant(9u), c.name);
            EXPECT_TRUE(log.lines.isEmpty()) << c.name;
            continue;
        }
        // A malformed entry leaves no key at all, not a key with an invalid value, so a reader can
        // tell by contains.
        EXPECT_FALSE(map.contains("n")) << c.name;
        ASSERT_EQ(log.lines.size(), 1) << c.name;
        EXPECT_TRUE(log.lines[0].contains(c.event)) << c.name << ": " << log.lines[0].toStdString();
    }
}

TEST(ProcessMessageValues, ConversionsAddToWhatTheTargetAlreadyHolds) {
    CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
    dictionary->SetString("old", "kept");
    QtVariantMapToCefDictionaryValue(QVariantMap{{"new", 1}}, dictionary);
    EXPECT_EQ(dictionary->GetSize(), 2u);

    QVariantMap map{{"mine", true}};
    CefDictionaryValueToQtVariantMap(dictionary, map);
    // QMap keeps its keys sorted, so the order here is alphabetical and says nothing about the
    // order of insertion.
    EXPECT_EQ(map.keys(), (QStringList{"mine", "new", "old"}));

    QVariantList list{0};
    CefValueListToQtVariantList(CefListValue::Create(), list);
    EXPECT_EQ(list, QVariantList{0});

    // Null targets and sources change nothing.
    QtVariantMapToCefDictionaryValue(QVariantMap{{"a", 1}}, nullptr);
    QtVariantListToCefValueList(QVariantList{1}, nullptr);
    CefDictionaryValueToQtVariantMap(nullptr, map);
    CefValueListToQtVariantList(nullptr, list);
    EXPECT_EQ(map.size(), 3);
    EXPECT_EQ(list.size(), 1);
}

// An empty list, a null list and a list starting with another type all give null, so a caller has
// just one check to make.
TEST(ProcessMessageValues, PayloadIsTheDictionaryAtIndexZero) {
    CefRefPtr<CefListValue> arguments = CefListValue::Create();
    EXPECT_FALSE(getMessagePayload(arguments));
    EXPECT_FALSE(getMessagePayload(nullptr));
    arguments->SetString(0, "not a dictionary");
    EXPECT_FALSE(getMessagePayload(arguments));
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    payload->SetInt("k", 4);
    arguments->SetDictionary(0, payload);
    // Read back through the list rather than through payload: once a dictionary is set into a
    // list, the list owns it and the earlier reference may no longer be valid.
    ASSERT_TRUE(getMessagePayload(arguments));
    EXPECT_EQ(getMessagePayload(arguments)->GetInt("k"), 4);
}

// Both ways of sending report the absence of a browser by their false answer alone and write
// nothing to the log.
TEST(ProcessMessageValues, SendingWithoutABrowserSendsNothing) {
    Fixture::LineCatcher log;
    EXPECT_FALSE(sendProcessMessage(CefDictionaryValue::Create(), "Ping_Nobody", PID_RENDERER));
    EXPECT_FALSE(sendProcessMessageToOtherProcess(CefDictionaryValue::Create(), "Ping_Nobody"));
    EXPECT_TRUE(log.lines.isEmpty());
}

}  // namespace
