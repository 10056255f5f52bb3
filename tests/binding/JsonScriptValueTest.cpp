// JSON values turned into the page's script values, in a script context of this process: each
// JSON kind becomes its script value, integers beyond 32 bits become their digits, members are
// kept as JSON.parse keeps them, and a value is refused whole (and logged) when it nests too deep
// or a member name is not well-formed UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "ScriptValueText.h"
#include "Util/TempHomeAndLogLines.h"
#include "binding/JSONCefV8Parser.h"
#include "Json/JsonDocument.h"
#include "platform/cef/testing/cef_test_hooks.h"

using namespace Vorlyn;
using Fixture::describe;

namespace {

// Containers nested `depth` deep around the number 1: arrays, or objects under the key "k".
std::string nested(int depth, bool objects = false) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += objects ? "{\"k\":" : "[";
    text += "1";
    for (int i = 0; i < depth; ++i) text += objects ? "}" : "]";
    return text;
}

// An object of `count` members k0, k1, ... of the value 1; `repeated` names the first again at the end.
std::string members(int count, bool repeated = false) {
    std::string text = "{";
    for (int i = 0; i < count; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
    return text + (repeated ? ",\"k0\":2}" : "}");
}

// `first` is the value the first member ends with.
std::string membersDescribed(int count, int first = 1) {
    std::string text = "{";
    for (int i = 0; i < count; ++i) text += (i ? ",k" : "k") + std::to_string(i) + ":i:" + std::to_string(i ? 1 : first);
    return text + "}";
}

std::string nestedDescribed(int depth, bool objects = false) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += objects ? "{k:" : "[";
    text += "i:1";
    for (int i = 0; i < depth; ++i) text += objects ? "}" : "]";
    return text;
}

TEST(JSONCefV8Parser, BuildsTheScriptValueOfAJsonValueOrRefusesItWhole) {
    struct Case {
        const char* what;
        std::string json;
        std::string value;  // i: int, u: unsigned, d: other number, s: string; "none" when refused
        const char* logged;  // the event of a refusal, "" for none
    } cases[] = {
        {"four elements, one of them an array, one an object", R"([1, "a", [true, null], {"k": 2.5}])",
         R"([i:1,s:"a",[b:true,null],{k:d:2.5}])", ""},
        {"the largest unsigned 32-bit number", "4294967295", "u:4294967295", ""},
        {"just above it: a string of its digits", "4294967296", R"(s:"4294967296")", ""},
        {"just below the smallest 32-bit number", "-2147483649", R"(s:"-2147483649")", ""},
        {"the smallest 32-bit number", "-2147483648", "i:-2147483648", ""},
        {"the largest unsigned 64-bit number", "18446744073709551615", R"(s:"18446744073709551615")", ""},
        {"a fraction", "-0.125", "d:-0.125", ""},
        {"a string", R"("caf\u00e9 \ud83c\udfb5")", "s:\"caf\xC3\xA9 \xF0\x9F\x8E\xB5\"", ""},
        {"true", "true", "b:true", ""},
        {"null", "null", "null", ""},
        {"an empty object", "{}", "{}", ""},
        {"an empty array", "[]", "[]", ""},
        {"members after a nested container", R"({"outer": {"inner": [1, {"x": null}]}, "after": "y", "n": []})",
         R"({outer:{inner:[i:1,{x:null}]},after:s:"y",n:[]})", ""},
        // As JSON.parse keeps them: the later member of one name stays where the first was, an
        // empty name is a name.
        {"two members of one name", R"({"a": 1, "b": 3, "a": 2})", "{a:i:2,b:i:3}", ""},
        {"a member with an empty name", R"({"": 1, "x": {"": []}})", "{:i:1,x:{:[]}}", ""},
        {"a member named __proto__ is a member like any other", R"({"__proto__": {"x": 1}})", "{__proto__:{x:i:1}}",
         ""},
        {"forty members of distinct names", members(40), membersDescribed(40), ""},
        {"forty members and the first name again", members(40, true), membersDescribed(40, 2), ""},
        // Replaced, two names would be one, and the later member would take the first one's place;
        // a value keeps its text with U+FFFD for what is ill-formed.
        {"two member names that differ only in ill-formed bytes", "{\"k\xFF\": 1, \"k\xFE\": 2}", "none",
         "IllFormedMemberName"},
        {"an ill-formed name deep inside refuses the whole", "[{\"a\": {\"\xC3\xA9\": 1, \"\xC3\": 2}}]", "none",
         "IllFormedMemberName"},
        {"an ill-formed string value", "{\"k\": \"v\xFF\"}", "{k:s:\"v\xEF\xBF\xBD\"}", ""},
        {"a refused container deep inside refuses the whole", "[1, [{\"b\": " + nested(511) + "}]]", "none",
         "JSONNestingTooDeep"},
        {"text that is not JSON", R"({"a": )", "unparsed", "getDocument"},
        {"512 arrays deep", nested(512), nestedDescribed(512), ""},
        {"512 objects deep", nested(512, true), nestedDescribed(512, true), ""},
        {"513 arrays deep", nested(513), "none", "JSONNestingTooDeep"},
        {"100000 objects deep", nested(100000, true), "none", "JSONNestingTooDeep"},
    };
    CefRefPtr<CefV8Context> context = CefTestCreateScriptContext();
    ASSERT_TRUE(context);
    for (const Case& c : cases) {
        Fixture::LineCatcher log;
        rapidjson::Document document;
        JS::getDocument(c.json, document);
        const std::string value =
            document.HasParseError() ? "unparsed" : describe(JS::JSONCefV8Parser::parse(document));
        EXPECT_EQ(value, c.value) << c.what;
        const QString logged = c.logged;
        EXPECT_EQ(log.lines.size(), logged.isEmpty() ? 0 : 1) << c.what << "\n" << log.lines.join("\n").toStdString();
        if (!logged.isEmpty()) {
            EXPECT_TRUE(log.any(" E ") && log.any(" : " + logged + " : ")) << c.what;
        }
    }
    CefTestReleaseScriptContext(context);
}

}  // namespace
