// Script values in a script context of this process: text crossing into script unit for unit, and
// the engine's tree builder, whose trees are what JSON.parse makes of the same data whatever the
// page put on the prototypes; events out of order are refused and spend the builder; a released
// context leaves it refusing, never crashing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cef/cef_test_hooks.h"
#include "platform/cef/cef_v8_builder.h"

namespace {

class InProcessScript : public ::testing::Test {
protected:
    void SetUp() override { m_context = CefTestCreateScriptContext(); }
    void TearDown() override {
        if (m_context) CefTestReleaseScriptContext(m_context);
        CefTestFreeCollectedObjects();
    }

    std::string eval(const std::string& code) {
        CefRefPtr<CefV8Value> value;
        CefRefPtr<CefV8Exception> exception;
        if (!m_context->Eval(code, value, exception)) return "threw " + exception->GetMessage().ToString();
        return value->IsString() ? value->GetStringValue().ToString() : "not a string";
    }

    // What the page sees of the tree `report` builds, as global `v`: `check` evaluated.
    std::string seen(const std::function<void(CefV8ValueBuilder&)>& report, const std::string& check) {
        CefRefPtr<CefV8ValueBuilder> tree = CefV8ValueBuilder::Create();
        if (!tree) return "no builder";
        report(*tree);
        CefRefPtr<CefV8Value> value = tree->Finish();
        if (!value) return "none";
        m_context->GetGlobal()->SetValue("v", value, V8_PROPERTY_ATTRIBUTE_NONE);
        return eval(check);
    }

    CefRefPtr<CefV8Context> m_context;
};

void catalogueEntry(CefV8ValueBuilder& t) {
    t.StartObject();
    t.Key("id", 2), t.String("TK1", 3);
    t.Key("title", 5), t.String("caf\xC3\xA9", 5);
    t.Key("year", 4), t.Int(-1970);
    t.Key("plays", 5), t.UInt(4294967295u);
    t.Key("rating", 6), t.Double(4.5);
    t.Key("explicit", 8), t.Bool(false);
    t.Key("art", 3), t.Null();
    t.Key("genres", 6), t.StartArray(), t.String("Rock", 4), t.StartObject(), t.EndObject(), t.EndArray();
    t.EndObject();
}

TEST_F(InProcessScript, TextReachesTheScriptUnitForUnit) {
    struct Case {
        const char* what;
        std::u16string text;
        std::string seen;  // the script's char codes, in hexadecimal
    } cases[] = {
        {"a leading U+FEFF is text, not a byte-order mark", u"\uFEFFab", "feff 61 62"},
        {"so is a leading U+FFFE", u"\uFFFEab", "fffe 61 62"},
        {"a lone surrogate", u"a\xD800", "61 d800"},
    };
    for (const Case& c : cases) {
        m_context->GetGlobal()->SetValue("t", CefV8Value::CreateString(CefString(c.text)), V8_PROPERTY_ATTRIBUTE_NONE);
        EXPECT_EQ(eval("Array.prototype.map.call(t, function (c) { return c.charCodeAt(0).toString(16); }).join(' ')"),
                  c.seen)
            << c.what;
    }
}

TEST_F(InProcessScript, TheTreeBuilderMakesWhatJsonParseMakesOfTheSameData) {
    const std::string plain = "JSON.stringify(v) + ' ' + (Object.getPrototypeOf(v) === Object.prototype) + ' ' +"
                              "Array.isArray(v.genres) + ' ' + (Object.getPrototypeOf(v.genres) === Array.prototype) + ' ' +"
                              "Object.keys(v).every(function (k) { var d = Object.getOwnPropertyDescriptor(v, k);"
                              "  return d.writable && d.enumerable && d.configurable; })";
    EXPECT_EQ(seen(catalogueEntry, plain),
              "{\"id\":\"TK1\",\"title\":\"caf\xC3\xA9\",\"year\":-1970,\"plays\":4294967295,\"rating\":4.5,"
              "\"explicit\":false,\"art\":null,\"genres\":[\"Rock\",{}]} true true true true");
}

TEST_F(InProcessScript, BuiltTreesKeepTheirMembersWhateverThePagePutOnThePrototypes) {
    struct Case {
        const char* what;
        std::function<void(CefV8ValueBuilder&)> report;
        std::string check;
        std::string seen;
    } cases[] = {
        {"a member named __proto__ is an own member, and the prototype stays",
         [](CefV8ValueBuilder& t) {
             t.StartObject(), t.Key("__proto__", 9), t.StartObject(), t.Key("x", 1), t.Int(1), t.EndObject();
             t.EndObject();
         },
         "Object.keys(v).join() + ' ' + v.__proto__.x + ' ' + (Object.getPrototypeOf(v) === Object.prototype)",
         "__proto__ 1 true"},
        {"a later member of a name replaces the earlier value in its place",
         [](CefV8ValueBuilder& t) {
             t.StartObject(), t.Key("a", 1), t.Int(1), t.Key("b", 1), t.Int(2), t.Key("a", 1), t.Int(3), t.EndObject();
         },
         "JSON.stringify(v)", "{\"a\":3,\"b\":2}"},
        {"integer-like names come first, in numeric order",
         [](CefV8ValueBuilder& t) {
             t.StartObject(), t.Key("b", 1), t.Int(1), t.Key("10", 2), t.Int(2), t.Key("2", 1), t.Int(3), t.EndObject();
         },
         "Object.keys(v).join()", "2,10,b"},
        {"holes stay empty and keep the length, at the end too",
         [](CefV8ValueBuilder& t) { t.StartArray(), t.Int(1), t.Hole(), t.Int(3), t.Hole(), t.EndArray(); },
         "v.length + ' ' + (0 in v) + (1 in v) + (2 in v) + (3 in v)", "4 truefalsetruefalse"},
        {"a value made otherwise goes in as it is",
         [](CefV8ValueBuilder& t) {
             CefTime time;
             time.SetTimeT(86400);
             t.StartArray(), t.Value(CefV8Value::CreateDate(time)), t.EndArray();
         },
         "(v[0] instanceof Date) + ' ' + v[0].getTime()", "true 86400000"},
        {"ill-formed UTF-8 becomes U+FFFD; UTF-16 units stay as they are",
         [](CefV8ValueBuilder& t) {
             const char16 lone[] = {u'a', 0xD800, u'b'};
             t.StartArray(), t.String("x\xFFy", 3), t.String(lone, 3), t.EndArray();
         },
         "v[0].charCodeAt(1).toString(16) + ' ' + v[1].length + ' ' + v[1].charCodeAt(1).toString(16)",
         "fffd 3 d800"},
        {"nothing the page put on the prototypes is called or stands in the way",
         [](CefV8ValueBuilder& t) {
             t.StartObject(), t.Key("title", 5), t.String("t", 1), t.Key("locked", 6), t.Int(1);
             t.Key("list", 4), t.StartArray(), t.Int(7), t.EndArray(), t.EndObject();
         },
         "calls + ' ' + JSON.stringify(v)", "0 {\"title\":\"t\",\"locked\":1,\"list\":[7]}"},
    };
    ASSERT_EQ(eval("var calls = 0;"
                   "Object.defineProperty(Object.prototype, 'title', { set: function () { ++calls; } });"
                   "Object.defineProperty(Object.prototype, 'locked', { value: 0, writable: false });"
                   "Object.defineProperty(Array.prototype, '0', { set: function () { ++calls; } }); 'ready'"),
              "ready");
    for (const Case& c : cases) EXPECT_EQ(seen(c.report, c.check), c.seen) << c.what;
}

TEST_F(InProcessScript, ATreeEventOutOfOrderIsRefusedAndSpendsTheBuilder) {
    struct Case {
        const char* what;
        std::function<bool(CefV8ValueBuilder&)> refused;  // reports, answering the refused event's answer
    } cases[] = {
        {"a value where the object expects a name", [](CefV8ValueBuilder& t) { return t.StartObject() && t.Int(1); }},
        {"a name inside an array", [](CefV8ValueBuilder& t) { return t.StartArray() && t.Key("a", 1); }},
        {"two names in a row",
         [](CefV8ValueBuilder& t) { return t.StartObject() && t.Key("a", 1) && t.Key("b", 1); }},
        {"an object's end while its member's value is missing",
         [](CefV8ValueBuilder& t) { return t.StartObject() && t.Key("a", 1) && t.EndObject(); }},
        {"an array's end inside an object", [](CefV8ValueBuilder& t) { return t.StartObject() && t.EndArray(); }},
        {"an end with nothing open", [](CefV8ValueBuilder& t) { return t.EndObject(); }},
        {"a hole outside an array", [](CefV8ValueBuilder& t) { return t.Hole(); }},
        {"a second whole value", [](CefV8ValueBuilder& t) { return t.Int(1) && t.Int(2); }},
        {"finishing before the value is whole",
         [](CefV8ValueBuilder& t) { return t.StartArray() && t.Finish() != nullptr; }},
    };
    for (const Case& c : cases) {
        CefRefPtr<CefV8ValueBuilder> tree = CefV8ValueBuilder::Create();
        ASSERT_TRUE(tree);
        c.refused(*tree);
        EXPECT_FALSE(tree->Null()) << c.what << ": a refused builder takes nothing more";
        EXPECT_FALSE(tree->Finish()) << c.what;
    }
    CefRefPtr<CefV8ValueBuilder> spent = CefV8ValueBuilder::Create();
    ASSERT_TRUE(spent->Int(5));
    EXPECT_EQ(spent->Finish()->GetIntValue(), 5);
    EXPECT_FALSE(spent->Finish()) << "a finished builder is spent";
}

TEST_F(InProcessScript, AReleasedContextLeavesTheBuilderRefusingAndAScalarTreeValid) {
    CefRefPtr<CefV8ValueBuilder> open = CefV8ValueBuilder::Create();
    ASSERT_TRUE(open->StartObject() && open->Key("a", 1) && open->StartArray() && open->String("kept", 4));
    CefRefPtr<CefV8ValueBuilder> scalar = CefV8ValueBuilder::Create();
    ASSERT_TRUE(scalar->String("text", 4));
    CefRefPtr<CefV8Value> text = scalar->Finish();

    CefTestReleaseScriptContext(m_context);
    m_context = nullptr;
    EXPECT_FALSE(open->EndArray());
    EXPECT_FALSE(open->Finish());
    EXPECT_TRUE(text->IsString() && text->GetStringValue() == "text") << "a primitive needs no context";
    open = nullptr;

    CefRefPtr<CefV8ValueBuilder> elsewhere;
    std::thread([&elsewhere] { elsewhere = CefV8ValueBuilder::Create(); }).join();
    EXPECT_FALSE(elsewhere) << "off the script thread";
}

}  // namespace
