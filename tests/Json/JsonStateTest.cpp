// The JSON parse-state framework: which events reach which state, the counts at the ends, the
// texts scalars become, refusals, and the nesting bound, each through both ways in: a document
// replayed, and a text read without one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ParsedJson.h"
#include "Json/JsonReplay.h"
#include "support/RecordCatcher.h"
#include "Json/JsonState.h"
#include "Json/StateStackHandler.h"

using namespace Vorlyn;
using Foundation::WString;

namespace {

// A record of every event a state received, in order, as text.
struct Trace {
    std::vector<std::string> events;
};

struct TraceState : JS::ObjectState<Trace> {
    using ObjectState::ObjectState;
    void add(const std::string& event) { target->events.push_back(event); }
    bool onKey(const char* text, rapidjson::SizeType length, bool copy) override {
        add("key " + std::string(text, length));
        return ObjectState::onKey(text, length, copy);
    }
    bool onString(const char* text, rapidjson::SizeType length, bool) override {
        add("string " + std::string(text, length));
        return true;
    }
    bool onBool(bool value) override { return add(value ? "bool true" : "bool false"), true; }
    bool onInt(int32_t value) override { return add("int " + std::to_string(value)), true; }
    bool onUint(uint32_t value) override { return add("uint " + std::to_string(value)), true; }
    bool onInt64(int64_t value) override { return add("int64 " + std::to_string(value)), true; }
    bool onUint64(uint64_t value) override { return add("uint64 " + std::to_string(value)), true; }
    bool onDouble(double value) override { return add("double " + std::to_string(value)), true; }
    boost::shared_ptr<JS::State> startObject() override { return add("object"), boost::shared_ptr<JS::State>(new TraceState(target)); }
    boost::shared_ptr<JS::State> startArray() override { return add("array"), boost::shared_ptr<JS::State>(new TraceState(target)); }
    bool endObject(rapidjson::SizeType count) override { return add("end object " + std::to_string(count)), true; }
    bool endArray(rapidjson::SizeType count) override { return add("end array " + std::to_string(count)), true; }
};

// A small format: texts "a" and "b", the text list "keys", and "refused", a container that fails.
struct Probe {
    WString a;
    WString b;
    std::vector<WString> keys;
};

struct ProbeState : JS::StringMapState<Probe> {
    explicit ProbeState(Probe* probe) : StringMapState(probe) {
        addKey("a", &probe->a);
        addKey("b", &probe->b);
        addKey("a", &probe->b);  // a second mapping of a name keeps the first
    }
    boost::shared_ptr<JS::State> startArray() override {
        if (currentKey == L"keys")
            return boost::shared_ptr<JS::State>(new JS::KeyArrayState(&target->keys));
        if (currentKey == L"refused")
            return nullptr;
        return JS::StringMapState<Probe>::startArray();
    }
    boost::shared_ptr<JS::State> startObject() override {
        return currentKey == L"refused" ? nullptr : JS::StringMapState<Probe>::startObject();
    }
};

// Both ways in: "replay" through a document parsed as the service client parses, "read" straight
// from the text. Answers whether the parse was taken; `syntax` tells a text that is not JSON.
template <class Root>
bool parse(const std::string& text, typename Root::Target& result, bool viaDocument, bool* syntax = nullptr) {
    JS::StateStackHandler<Root> handler(&result);
    if (viaDocument) {
        const rapidjson::Document parsed = StationsTest::document(text);
        if (syntax) *syntax = parsed.HasParseError();
        return !parsed.HasParseError() && JS::replayJson(parsed, handler);
    }
    const rapidjson::ParseResult read = JS::readJson(text, handler);
    if (syntax) *syntax = JS::isSyntaxError(read);
    return !read.IsError();
}

TEST(JsonState, EventsReachTheInnermostStateWithTheirCountsWhicheverWayTheyCome) {
    const struct {
        std::string text;
        bool taken;
        std::vector<std::string> events;
    } cases[] = {
        // The root is made for the first container and is not told of its start.
        {"{}", true, {"end object 0"}},
        {"[]", true, {"end array 0"}},
        // A null reaches no state but counts.
        {R"({"x":null,"y":[null,1]})", true,
         {"key x", "key y", "array", "int 1", "end array 2", "end object 2"}},
        {R"([true,false,"t\u00e9",{"k":"v"}])", true,
         {"bool true", "bool false", "string t\xC3\xA9", "object", "key k", "string v", "end object 1", "end array 4"}},
        // Each number as the first of Int, Uint, Int64, Uint64 that holds it, else as Double.
        {"[5,-5,0,-0,2147483647,2147483648,4294967295,4294967296,-2147483648,-2147483649,"
         "9223372036854775807,9223372036854775808,18446744073709551615,18446744073709551616,1.5,2.0,1e2]",
         true,
         {"int 5", "int -5", "int 0", "int 0", "int 2147483647", "uint 2147483648", "uint 4294967295",
          "int64 4294967296", "int -2147483648", "int64 -2147483649", "int64 9223372036854775807",
          "uint64 9223372036854775808", "uint64 18446744073709551615", "double 18446744073709551616.000000",
          "double 1.500000", "double 2.000000", "double 100.000000", "end array 17"}},
        // Nothing can hold a top-level scalar.
        {"5", false, {}},
        {"\"text\"", false, {}},
        {"null", true, {}},
    };
    for (const auto& c : cases) {
        for (const bool viaDocument : {true, false}) {
            Trace trace;
            EXPECT_EQ(parse<TraceState>(c.text, trace, viaDocument), c.taken) << c.text << " " << viaDocument;
            EXPECT_EQ(trace.events, c.events) << c.text << " " << viaDocument;
        }
    }
}

TEST(JsonState, MappedMembersHoldTheTextOfTheirScalarAndContainersLeaveThemAlone) {
    const struct {
        std::string text;
        bool taken;
        std::wstring a;
        std::wstring b;
        std::vector<std::wstring> keys;
    } cases[] = {
        {R"({"a":"x","b":"y"})", true, L"x", L"y", {}},
        {R"({"a":true,"b":-7})", true, L"true", L"-7", {}},
        {R"({"a":0.1,"b":2.0})", true, L"0.1", L"2", {}},
        {R"({"a":1e21,"b":123456789.25})", true, L"1e+21", L"1.23457e+08", {}},
        {R"({"a":4294967296,"b":18446744073709551615})", true, L"4294967296", L"18446744073709551615", {}},
        // A null, an object or an array leaves the field as it was; a later value replaces it.
        {R"({"a":"x","a":null,"b":{"deep":[[[{"b":"no"}]]]}})", true, L"x", L"", {}},
        {R"({"a":"x","a":"y"})", true, L"y", L"", {}},
        // Unknown members are skipped whatever they hold.
        {R"({"other":{"a":"no","list":[1,{"b":"no"}]},"a":"yes"})", true, L"yes", L"", {}},
        {R"({"keys":["k1","k2"]})", true, L"", L"", {L"k1", L"k2"}},
        // A key list with an element that is not a text keeps the texts but fails its count.
        {R"({"keys":["k1",3,"k2"]})", false, L"", L"", {L"k1", L"k2"}},
        {R"({"keys":["k1",null]})", false, L"", L"", {L"k1"}},
        {R"({"keys":["k1",["k2"]]})", false, L"", L"", {L"k1"}},
        // A refused container fails the whole parse.
        {R"({"a":"x","refused":[]})", false, L"x", L"", {}},
        {R"({"refused":{}})", false, L"", L"", {}},
    };
    for (const auto& c : cases) {
        for (const bool viaDocument : {true, false}) {
            Probe probe;
            EXPECT_EQ(parse<ProbeState>(c.text, probe, viaDocument), c.taken) << c.text << " " << viaDocument;
            EXPECT_EQ(probe.a, c.a) << c.text;
            EXPECT_EQ(probe.b, c.b) << c.text;
            EXPECT_EQ(std::vector<std::wstring>(probe.keys.begin(), probe.keys.end()), c.keys) << c.text;
        }
    }
}

TEST(JsonState, IllFormedUtf8InANameOrInATextBoundForARecordRefusesTheParseLoggedOnce) {
    const struct {
        std::string text;
        const char* refusal;  // the event logged, or null when the parse is taken
        std::wstring a;
        std::vector<std::wstring> keys;
    } cases[] = {
        {"{\"a\xFF\":\"x\"}", "IllFormedMemberName", L"", {}},
        {"{\"a\":\"x\",\"b\xC0\xAF\":1}", "IllFormedMemberName", L"x", {}},
        {"{\"a\":\"a\xFF" "b\"}", "IllFormedText", L"", {}},
        {"{\"a\":\"x\",\"a\":\"\xED\xA0\x80\"}", "IllFormedText", L"x", {}},
        {"{\"keys\":[\"k1\",\"k\xE2\x82\"]}", "IllFormedText", L"", {L"k1"}},
        // Nothing of these reaches a record: a skipped container, a member no field maps.
        {"{\"other\":{\"n\xFF\":\"v\xFE\"},\"a\":\"x\"}", nullptr, L"x", {}},
        {"{\"unmapped\":\"v\xFE\",\"a\":\"x\"}", nullptr, L"x", {}},
        {"{\"\xC3\xA9\":1,\"a\":\"caf\xC3\xA9 \xF0\x9F\x8E\xB5\"}", nullptr, L"caf\u00e9 \U0001F3B5", {}},
    };
    for (const auto& c : cases) {
        for (const bool viaDocument : {true, false}) {
            TestSupport::RecordCatcher records;
            Probe probe;
            EXPECT_EQ(parse<ProbeState>(c.text, probe, viaDocument), c.refusal == nullptr) << c.text << " " << viaDocument;
            EXPECT_EQ(probe.a, c.a) << c.text;
            EXPECT_EQ(std::vector<std::wstring>(probe.keys.begin(), probe.keys.end()), c.keys) << c.text;
            const auto logged = records.of(QStringLiteral("JsonState"));
            ASSERT_EQ(logged.size(), c.refusal ? 1u : 0u) << c.text;
            if (c.refusal) {
                EXPECT_EQ(logged[0].eventName(), c.refusal) << c.text;
            }
        }
    }
}

TEST(JsonState, AKeyListThatAlreadyHeldTextsFailsItsCount) {
    Probe probe;
    probe.keys = {L"before"};
    JS::StateStackHandler<ProbeState> handler(&probe);
    EXPECT_EQ(JS::readJson(R"({"keys":["k1"]})", handler).Code(), rapidjson::kParseErrorTermination);
    EXPECT_EQ(std::vector<std::wstring>(probe.keys.begin(), probe.keys.end()), (std::vector<std::wstring>{L"before", L"k1"}));
}

TEST(JsonState, ATextThatIsNotJsonIsToldApartFromARefusedOne) {
    const struct {
        std::string text;
        bool syntax;
    } cases[] = {
        {"", true}, {"{", true}, {"{\"a\":}", true}, {"{} {}", true}, {"[1,]", true},
        {"5", false}, {"{\"refused\":[]}", false}, {"{\"keys\":[1]}", false},
        // Refused early, broken later: not JSON, however far a read got.
        {"5 garbage", true}, {"{\"refused\":[]", true}, {"{\"keys\":[1],}", true},
    };
    for (const auto& c : cases) {
        for (const bool viaDocument : {true, false}) {
            Probe probe;
            bool syntax = false;
            EXPECT_FALSE(parse<ProbeState>(c.text, probe, viaDocument, &syntax)) << c.text;
            EXPECT_EQ(syntax, c.syntax) << c.text << " " << viaDocument;
        }
    }
}

std::string nested(size_t depth, const char* open, const char* close) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += open;
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
}

TEST(JsonState, ContainersNestedDeeperThanTheBoundAreRefusedWithoutExhaustingTheStack) {
    const struct {
        std::string text;
        bool taken;
    } cases[] = {
        {nested(JS::StateStack::kMaxDepth, "[", "]"), true},
        {nested(JS::StateStack::kMaxDepth + 1, "[", "]"), false},
        {"{\"x\":" + nested(JS::StateStack::kMaxDepth - 1, "[", "]") + "}", true},
        {"{\"x\":" + nested(JS::StateStack::kMaxDepth, "[", "]") + "}", false},
        // A million deep: the JSON library's own recursive walks would overflow the stack here.
        {nested(1000000, "[", "]"), false},
        {nested(1000000, "[", ""), false},
    };
    for (const auto& c : cases) {
        for (const bool viaDocument : {true, false}) {
            Trace trace;
            EXPECT_EQ(parse<TraceState>(c.text, trace, viaDocument), c.taken) << c.text.size() << " " << viaDocument;
        }
    }
}

}  // namespace
