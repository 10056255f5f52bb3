// Script values in a script context of this process (a JavaScriptCore context of its own): the
// property attributes, what a native function's and an accessor's answers make of the page's call,
// key order, numbers, dates and arrays at their edges, how long user data lives, and a released
// context that fails quietly; text crossing into script unit for unit, and the engine's tree builder,
// whose trees are what JSON.parse makes of the same data whatever the page put on the prototypes;
// what a hostile page may throw at native code (a flood of arguments, recursion through a native
// function, getters and proxies that throw) ends in clear errors, never a crash.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cef/engine/script/JsContext.h"
#include "platform/cef/testing/cef_test_hooks.h"
#include "platform/cef/cef_v8_builder.h"

namespace {

// A native function whose answer a lambda gives.
class Handler : public CefV8Handler {
public:
    using Body = std::function<bool(const CefV8ValueList&, CefRefPtr<CefV8Value>&, CefString&)>;
    // The lambda is moved into the handler, which lives as long as the function that refers to it.
    // Locals captured by reference must therefore still exist whenever the page can call the
    // function.
    explicit Handler(Body body) : m_body(std::move(body)) {}
    // The function's name and receiver are dropped. The lambda sees the arguments and fills retval
    // and exception, and its bool is passed on unchanged as the handled answer.
    bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override {
        return m_body(arguments, retval, exception);
    }

private:
    Body m_body;
    IMPLEMENT_REFCOUNTING(Handler);
};

// An accessor answering with fixed results; the last value set is kept.
class Accessor : public CefV8Accessor {
public:
    // By default both directions are served. A test changes these fields before it hands the
    // accessor to an object.
    bool getAnswer = true, setAnswer = true;
    // An empty text means that nothing is thrown.
    CefString getException, setException;
    // Null until a write is accepted, and until then Get answers "initial".
    CefRefPtr<CefV8Value> kept;
    bool Get(const CefString&, const CefRefPtr<CefV8Value>, CefRefPtr<CefV8Value>& retval,
             CefString& exception) override {
        // The value is filled in even when getAnswer is false, so a refused read that gives
        // undefined proves that the answer decides and not the value.
        retval = kept ? kept : CefV8Value::CreateString("initial");
        exception = getException;
        return getAnswer;
    }
    bool Set(const CefString&, const CefRefPtr<CefV8Value>, const CefRefPtr<CefV8Value> value,
             CefString& exception) override {
        exception = setException;
        // A refused or throwing write leaves the old value, so the read that follows shows whether
        // the write took effect.
        if (setAnswer && setException.empty()) kept = value;
        return setAnswer;
    }

private:
    IMPLEMENT_REFCOUNTING(Accessor);
};

// User data that counts its living instances.
class Counted : public CefBase {
public:
    // The counter is held by reference and must outlive every instance. It is atomic, so the count
    // stays right whichever thread drops the last reference.
    explicit Counted(std::atomic<int>& living) : m_living(living) { ++m_living; }
    ~Counted() override { --m_living; }

private:
    std::atomic<int>& m_living;
    IMPLEMENT_REFCOUNTING(Counted);
};

// Each test gets a fresh fixture and so a context of its own. What one test puts on the global
// object or the prototypes is not seen by the next.
class InProcessScript : public ::testing::Test {
protected:
    void SetUp() override { m_context = CefTestCreateScriptContext(); }
    void TearDown() override {
        // A test that releases the context itself sets m_context to null, which keeps it from
        // being released twice here.
        if (m_context) CefTestReleaseScriptContext(m_context);
        CefTestFreeCollectedObjects();
    }

    // Hands back text only, so the snippets wrap their result in String() or join it to a string.
    // A throw or another type comes back as a telltale text, and a failed comparison then shows
    // what happened. It needs m_context, so it can't be called once a test has released the
    // context.
    std::string eval(const std::string& code) {
        CefRefPtr<CefV8Value> value;
        CefRefPtr<CefV8Exception> exception;
        // Relies on Eval filling in the exception whenever it answers false.
        if (!m_context->Eval(code, value, exception)) return "threw " + exception->GetMessage().ToString();
        return value->IsString() ? value->GetStringValue().ToString() : "not a string";
    }

    // What the page sees of the tree `report` builds, as global `v`: `check` evaluated.
    std::string seen(const std::function<void(CefV8ValueBuilder&)>& report, const std::string& check) {
        // The answers of the single events are not looked at here. A refused event spends the
        // builder, so it shows up as a null from Finish and the text "none".
        CefRefPtr<CefV8ValueBuilder> tree = CefV8ValueBuilder::Create();
        if (!tree) return "no builder";
        report(*tree);
        CefRefPtr<CefV8Value> value = tree->Finish();
        if (!value) return "none";
        // Global `v` is overwritten by each call, so a check sees the tree of its own case.
        m_context->GetGlobal()->SetValue("v", value, V8_PROPERTY_ATTRIBUTE_NONE);
        return eval(check);
    }

    // Asks the context anew at each call, so it must not be used after m_context has been set to
    // null.
    CefRefPtr<CefV8Value> global() { return m_context->GetGlobal(); }

    // A native function as global `name`.
    void bindFunction(const char* name, Handler::Body body) {
        // The name is used twice, as the function's own `name` and as the key on the global
        // object. Binding the same name again replaces the earlier function.
        global()->SetValue(name, CefV8Value::CreateFunction(name, new Handler(std::move(body))),
                           V8_PROPERTY_ATTRIBUTE_NONE);
    }

    // Null once a test has released the context, which TearDown checks.
    CefRefPtr<CefV8Context> m_context;
};

// Reports one record with a member of every JSON kind. Each Key must be followed by exactly one
// value, which may be a whole nested array or object.
void catalogueEntry(CefV8ValueBuilder& t) {
    t.StartObject();
    t.Key("id", 2), t.String("TK1", 3);
    // Lengths count bytes and not characters: the title has four characters, but its last one
    // takes two bytes in UTF-8, which makes 5.
    t.Key("title", 5), t.String("caf\xC3\xA9", 5);
    t.Key("year", 4), t.Int(-1970);
    // The largest 32-bit unsigned value, 2^32 - 1, is beyond what Int can take, hence UInt.
    t.Key("plays", 5), t.UInt(4294967295u);
    t.Key("rating", 6), t.Double(4.5);
    t.Key("explicit", 8), t.Bool(false);
    t.Key("art", 3), t.Null();
    // The comma operator runs these events strictly from left to right, giving ["Rock",{}] with an
    // empty object as second element.
    t.Key("genres", 6), t.StartArray(), t.String("Rock", 4), t.StartObject(), t.EndObject(), t.EndArray();
    t.EndObject();
}

// Compares what CreateString hands to the script with the UTF-16 units that went in, so that no
// conversion on the way drops or replaces one.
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
        // A string has no map of its own, so the array method is borrowed. It visits the text one
        // UTF-16 unit at a time, and a surrogate is not joined with its neighbour.
        EXPECT_EQ(eval("Array.prototype.map.call(t, function (c) { return c.charCodeAt(0).toString(16); }).join(' ')"),
                  c.seen)
            << c.what;
    }
}

TEST_F(InProcessScript, TheTreeBuilderMakesWhatJsonParseMakesOfTheSameData) {
    // Four true/false answers follow the JSON text: the object's prototype is the ordinary one,
    // `genres` is a real array, its prototype is the ordinary one too, and every member is
    // writable, enumerable and configurable, as JSON.parse leaves them.
    const std::string plain = "JSON.stringify(v) + ' ' + (Object.getPrototypeOf(v) === Object.prototype) + ' ' +"
                              "Array.isArray(v.genres) + ' ' + (Object.getPrototypeOf(v.genres) === Array.prototype) + ' ' +"
                              "Object.keys(v).every(function (k) { var d = Object.getOwnPropertyDescriptor(v, k);"
                              "  return d.writable && d.enumerable && d.configurable; })";
    EXPECT_EQ(seen(catalogueEntry, plain),
              "{\"id\":\"TK1\",\"title\":\"caf\xC3\xA9\",\"year\":-1970,\"plays\":4294967295,\"rating\":4.5,"
              "\"explicit\":false,\"art\":null,\"genres\":[\"Rock\",{}]} true true true true");
}

// All cases run in one context whose prototypes have been booby-trapped before the first tree is
// built, so each of them also proves that the builder defines members instead of assigning them.
TEST_F(InProcessScript, BuiltTreesKeepTheirMembersWhateverThePagePutOnThePrototypes) {
    struct Case {
        const char* what;
        std::function<void(CefV8ValueBuilder&)> report;
        std::string check;
        std::string seen;
    } cases[] = {
        {"a member named __proto__ is an own member, and the prototype stays",
         [](CefV8ValueBuilder& t) {
             // Plain assignment to __proto__ would change the object's prototype. Here the name
             // must appear among the own keys, while Object.getPrototypeOf still gives
             // Object.prototype.
             t.StartObject(), t.Key("__proto__", 9), t.StartObject(), t.Key("x", 1), t.Int(1), t.EndObject();
             t.EndObject();
         },
         "Object.keys(v).join() + ' ' + v.__proto__.x + ' ' + (Object.getPrototypeOf(v) === Object.prototype)",
         "__proto__ 1 true"},
        {"a later member of a name replaces the earlier value in its place",
         [](CefV8ValueBuilder& t) {
             // The second `a` changes the value from 1 to 3 but not the position, so `a` still
             // comes before `b`.
             t.StartObject(), t.Key("a", 1), t.Int(1), t.Key("b", 1), t.Int(2), t.Key("a", 1), t.Int(3), t.EndObject();
         },
         "JSON.stringify(v)", "{\"a\":3,\"b\":2}"},
        {"integer-like names come first, in numeric order",
         [](CefV8ValueBuilder& t) {
             // Reported as b, 10, 2 and listed as 2, 10, b: script objects list integer-like names
             // in ascending order, ahead of the others.
             t.StartObject(), t.Key("b", 1), t.Int(1), t.Key("10", 2), t.Int(2), t.Key("2", 1), t.Int(3), t.EndObject();
         },
         "Object.keys(v).join()", "2,10,b"},
        {"holes stay empty and keep the length, at the end too",
         [](CefV8ValueBuilder& t) { t.StartArray(), t.Int(1), t.Hole(), t.Int(3), t.Hole(), t.EndArray(); },
         "v.length + ' ' + (0 in v) + (1 in v) + (2 in v) + (3 in v)", "4 truefalsetruefalse"},
        {"a value made otherwise goes in as it is",
         [](CefV8ValueBuilder& t) {
             CefTime time;
             // One day in seconds, which the script must read as 86400000 milliseconds.
             time.SetTimeT(86400);
             t.StartArray(), t.Value(CefV8Value::CreateDate(time)), t.EndArray();
         },
         "(v[0] instanceof Date) + ' ' + v[0].getTime()", "true 86400000"},
        {"ill-formed UTF-8 becomes U+FFFD; UTF-16 units stay as they are",
         [](CefV8ValueBuilder& t) {
             // The array has no terminating NUL, so its length of 3 goes along. The byte FF can't
             // occur in UTF-8 and is replaced, whereas D800 arrives as UTF-16 and is kept.
             const char16 lone[] = {u'a', 0xD800, u'b'};
             t.StartArray(), t.String("x\xFFy", 3), t.String(lone, 3), t.EndArray();
         },
         "v[0].charCodeAt(1).toString(16) + ' ' + v[1].length + ' ' + v[1].charCodeAt(1).toString(16)",
         "fffd 3 d800"},
        {"names and texts keep their NULs and lone surrogates unit for unit",
         [](CefV8ValueBuilder& t) {
             // A NUL must not end a name or a text early, so the lengths are explicit. The check
             // uses escape(), which writes NUL as %00 and DC00 as %uDC00, so both are visible in
             // the result.
             const char16 nul[] = {u'a', 0, u'b'}, lone[] = {0xDC00};
             t.StartObject(), t.Key(nul, 3), t.String(nul, 3), t.Key(lone, 1), t.String(lone, 1), t.EndObject();
         },
         "Object.keys(v).map(function (k) { return escape(k) + '=' + escape(v[k]); }).join()",
         "a%00b=a%00b,%uDC00=%uDC00"},
        {"numbers keep -0, NaN, infinities and the int32 and uint32 edges",
         [](CefV8ValueBuilder& t) {
             // The smallest int is written as -2147483647 - 1 because the literal 2147483648 does
             // not fit an int. Negative zero is checked with Object.is, since joining would print
             // it as 0.
             t.StartArray(), t.Double(-0.0), t.Double(std::nan("")), t.Double(-INFINITY), t.Int(-2147483647 - 1);
             // 9007199254740993 is 2^53 + 1, which a double can't hold. The literal is already
             // rounded to 9007199254740992 before the builder sees it. 2147483648 is one above the
             // largest int32.
             t.UInt(4294967295u), t.Double(2147483648.0), t.Double(9007199254740993.0), t.EndArray();
         },
         "Object.is(v[0], -0) + ' ' + v.slice(1).join()",
         "true NaN,-Infinity,-2147483648,4294967295,2147483648,9007199254740992"},
        {"an array of holes alone keeps its length; an empty one is empty",
         [](CefV8ValueBuilder& t) {
             // Two holes give length 2 and no own keys. The check counts keys because `0 in` would
             // also find the accessor that the setup below puts at index 0 of Array.prototype.
             t.StartArray(), t.StartArray(), t.Hole(), t.Hole(), t.EndArray(), t.StartArray(), t.EndArray();
             t.EndArray();
         },
         "v[0].length + ' ' + Object.keys(v[0]).length + ' ' + v[1].length", "2 0 0"},
        {"an object reported twice is one object, in arrays nested in objects",
         [](CefV8ValueBuilder& t) {
             // Value must insert the object itself and not a copy, or the === between the two
             // places would fail.
             CefRefPtr<CefV8Value> shared = CefV8Value::CreateObject(nullptr);
             t.StartObject(), t.Key("a", 1), t.StartArray(), t.Value(shared), t.StartObject(), t.Key("b", 1);
             t.Value(shared), t.EndObject(), t.EndArray(), t.EndObject();
         },
         "String(v.a[0] === v.a[1].b)", "true"},
        {"what JSON has no form for goes in its place, and a later member of its name replaces it",
         [](CefV8ValueBuilder& t) {
             CefTime time;
             time.SetTimeT(60);
             // `d` goes from a date to 1 and `e` from an array holding a date to [5], so a value
             // that was set aside for the earlier member must not come back over the later one.
             t.StartObject(), t.Key("d", 1), t.Value(CefV8Value::CreateDate(time)), t.Key("d", 1), t.Int(1);
             t.Key("e", 1), t.StartArray(), t.Value(CefV8Value::CreateDate(time)), t.EndArray();
             t.Key("e", 1), t.StartArray(), t.Int(5), t.EndArray();
             // The opposite order: a plain 2 is replaced by a date, which reads as 60000 because
             // the time was set to 60 seconds.
             t.Key("f", 1), t.Int(2), t.Key("f", 1), t.Value(CefV8Value::CreateDate(time));
             // The path to NaN and Infinity leads through a member named __proto__. It has to be
             // followed as an own member, or the values would land on the real prototype.
             t.Key("__proto__", 9), t.StartObject(), t.Key("n", 1), t.Double(std::nan("")), t.Key("h", 1);
             t.StartArray(), t.Double(INFINITY), t.Hole(), t.EndArray(), t.EndObject(), t.EndObject();
         },
         "v.d + ' ' + JSON.stringify(v.e) + ' ' + v.f.getTime() + ' ' + Object.keys(v).join() + ' ' +"
         "v.__proto__.n + ' ' + v.__proto__.h.length + (1 in v.__proto__.h) + v.__proto__.h[0]",
         "1 [5] 60000 d,e,f,__proto__ NaN 2falseInfinity"},
        {"a stand-in finds its place under a name of quotes, backslashes and lone surrogates",
         [](CefV8ValueBuilder& t) {
             // All three units need care in JSON text: the quote and the backslash have to be
             // escaped, and the surrogate has no partner. The check reads the name back as
             // %22%5C%uD800.
             const char16 name[] = {u'"', u'\\', 0xD800};
             t.StartObject(), t.Key(name, 3), t.StartArray(), t.Double(std::nan("")), t.EndArray(), t.EndObject();
         },
         "escape(Object.keys(v)[0]) + ' ' + v[Object.keys(v)[0]][0]", "%22%5C%uD800 NaN"},
        {"a whole tree of one number JSON has no form for",
         [](CefV8ValueBuilder& t) { t.Double(std::nan("")); }, "String(v)", "NaN"},
        {"a whole tree of one value made otherwise",
         [](CefV8ValueBuilder& t) { t.Value(CefV8Value::CreateString("made")); }, "v", "made"},
        {"values made otherwise and numbers JSON has no form for, as elements",
         [](CefV8ValueBuilder& t) {
             // An undefined element is present, so `1 in v` is true. That is what sets it apart
             // from a hole.
             t.StartArray(), t.Value(CefV8Value::CreateString("one")), t.Value(CefV8Value::CreateUndefined());
             t.Double(-INFINITY), t.EndArray();
         },
         "v[0] + ' ' + (1 in v) + ' ' + (v[1] === undefined) + ' ' + v[2]", "one true true -Infinity"},
        {"a name the prototype has as a plain member is an own member too",
         [](CefV8ValueBuilder& t) {
             // Every object inherits these two names from Object.prototype, so finding them is not
             // enough: the check asks for own members.
             t.StartObject(), t.Key("toString", 8), t.Int(1), t.Key("constructor", 11), t.Int(2), t.EndObject();
         },
         "JSON.stringify(v) + ' ' + Object.prototype.hasOwnProperty.call(v, 'toString')",
         "{\"toString\":1,\"constructor\":2} true"},
        {"nothing the page put on the prototypes is called or stands in the way",
         [](CefV8ValueBuilder& t) {
             // Assignment would go wrong for each of these names: `title` and element 0 would call
             // a setter, and `locked` would be refused because the inherited one is not writable.
             // `calls` at 0 shows that no setter ran.
             t.StartObject(), t.Key("title", 5), t.String("t", 1), t.Key("locked", 6), t.Int(1);
             t.Key("list", 4), t.StartArray(), t.Int(7), t.EndArray(), t.EndObject();
         },
         "calls + ' ' + JSON.stringify(v)", "0 {\"title\":\"t\",\"locked\":1,\"list\":[7]}"},
    };
    // Must run before the first tree is built. The properties stay in place for all the cases, and
    // `calls` keeps counting across them.
    ASSERT_EQ(eval("var calls = 0;"
                   "Object.defineProperty(Object.prototype, 'title', { set: function () { ++calls; } });"
                   "Object.defineProperty(Object.prototype, 'locked', { value: 0, writable: false });"
                   "Object.defineProperty(Array.prototype, '0', { set: function () { ++calls; } }); 'ready'"),
              "ready");
    for (const Case& c : cases) EXPECT_EQ(seen(c.report, c.check), c.seen) << c.what;
}

// Checks the escaping in names and in texts, in both encodings, by comparing each with a string
// made through CefString. The NUL among the units is built with a count because a literal holding
// only a NUL would convert to an empty string.
TEST_F(InProcessScript, TextsAndNamesKeepEveryUnitWhereverTheTextEscapesOne) {
    // Each unit the tree's text escapes, or that only looks like it should be, at every place of
    // texts up to twice as long as the stretch the builder checks at once.
    const std::u16string units[] = {u"\"", u"\\", std::u16string(1, u'\0'), u"\n", u"\x1f", u" ", u"\u00e9",
                                    u"\xD800", u"\xDFFF", u"\uFFFF"};
    // Lengths 1 to 9 give 45 places, and ten units at each place make 450 texts.
    std::vector<std::u16string> texts;
    for (size_t length = 1; length <= 9; ++length) {
        for (size_t at = 0; at < length; ++at) {
            // Each unit is one UTF-16 code unit and replaces one x, so the length stays the same.
            // Length 3 at place 1 with a quote gives x"x, for example.
            for (const std::u16string& unit : units) texts.push_back(std::u16string(length, u'x').replace(at, 1, unit));
        }
    }
    CefRefPtr<CefV8ValueBuilder> tree = CefV8ValueBuilder::Create();
    ASSERT_TRUE(tree);
    // These two arrays hold the expected strings. They are filled without the builder, so a fault
    // in its escaping can't hide in both sides of the comparison.
    CefRefPtr<CefV8Value> utf16 = CefV8Value::CreateArray(int(texts.size()));
    CefRefPtr<CefV8Value> utf8 = CefV8Value::CreateArray(int(texts.size()));
    tree->StartArray();
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::u16string& text = texts[i];
        // As a name and as a text, in UTF-16 and (as CefString converts it) in UTF-8.
        const std::string bytes = CefString(text).ToString();
        // Every text gives a pair of objects with one member each, first from UTF-16 and then from
        // UTF-8. The text serves as both the member's name and its value.
        tree->StartArray();
        tree->StartObject(), tree->Key(text.data(), text.size()), tree->String(text.data(), text.size());
        tree->EndObject();
        tree->StartObject(), tree->Key(bytes.data(), bytes.size()), tree->String(bytes.data(), bytes.size());
        tree->EndObject();
        tree->EndArray();
        utf16->SetValue(int(i), CefV8Value::CreateString(CefString(text)));
        // The expected text is CefString's reading of the same bytes and not the original, because
        // a lone surrogate may not survive the way through UTF-8.
        utf8->SetValue(int(i), CefV8Value::CreateString(CefString(bytes)));
    }
    // One check is enough for all the events above, because a refused event would have spent the
    // builder and this one would fail too.
    ASSERT_TRUE(tree->EndArray());
    CefRefPtr<CefV8Value> value = tree->Finish();
    ASSERT_TRUE(value);
    global()->SetValue("v", value, V8_PROPERTY_ATTRIBUTE_NONE);
    global()->SetValue("utf16", utf16, V8_PROPERTY_ATTRIBUTE_NONE);
    global()->SetValue("utf8", utf8, V8_PROPERTY_ATTRIBUTE_NONE);
    // Each object must have exactly one key, equal to the expected text and leading to the same
    // text. The indexes of mismatched pairs are listed after the count, so success reads "450 "
    // with nothing behind the space.
    EXPECT_EQ(eval("function same(o, t) { var k = Object.keys(o); return k.length === 1 && k[0] === t && o[t] === t; }"
                   "var wrong = [];"
                   "v.forEach(function (p, i) { if (!same(p[0], utf16[i]) || !same(p[1], utf8[i])) wrong.push(i); });"
                   "v.length + ' ' + wrong.join()"),
              std::to_string(texts.size()) + " ");
}

// Objects that are reachable only through the builder must count as in use while the tree is
// unfinished. If they didn't, the collector could free them between two events, and the final
// check would find wrong values or crash.
TEST_F(InProcessScript, ATreeKeepsEveryValueWhileTheCollectorRunsBetweenItsEvents) {
    // Script that leaves enough garbage behind for the collector to run, between the tree's events.
    const auto collect = [this] {
        // A failed ASSERT leaves this lambda only. The failure is recorded and the test goes on.
        ASSERT_EQ(eval("for (var i = 0, g; i < 20000; ++i) g = { n: 'x' + i, a: new Array(32) }; 'done'"), "done");
    };
    CefRefPtr<CefV8ValueBuilder> tree = CefV8ValueBuilder::Create();
    ASSERT_TRUE(tree);
    // The check at the end repeats this number as a literal, so the two must be changed together.
    const int count = 200;
    tree->StartArray();
    for (int i = 0; i < count; ++i) {
        const std::string text = "entry " + std::to_string(i);
        tree->StartObject();
        tree->Key("name", 4), tree->String(text.data(), text.size());
        CefTime time;
        // Entry i is given i seconds, which the check compares with getTime() as i * 1000.
        time.SetTimeT(i);
        // Values made otherwise that only the builder holds once their own references are gone.
        tree->Key("when", 4), tree->Value(CefV8Value::CreateDate(time));
        tree->Key("list", 4), tree->StartArray(), tree->String(text.data(), text.size());
        // Runs at entries 0, 50, 100 and 150, while the entry's object and its list are both still
        // open.
        if (i % 50 == 0) collect();
        // The object and the hole complete the list: length 3, an object at index 1 and nothing at
        // index 2.
        tree->Value(CefV8Value::CreateObject(nullptr)), tree->Hole(), tree->EndArray();
        tree->EndObject();
        // Runs at entries 25, 75, 125 and 175, when the entry is closed and only the outer array
        // is open.
        if (i % 50 == 25) collect();
    }
    ASSERT_TRUE(tree->EndArray());
    CefRefPtr<CefV8Value> value = tree->Finish();
    ASSERT_TRUE(value);
    // At this point the finished tree is held by `value` alone and is not yet reachable from the
    // global object, so this round tests that the native reference keeps it.
    collect();
    global()->SetValue("v", value, V8_PROPERTY_ATTRIBUTE_NONE);
    EXPECT_EQ(eval("String(v.length === 200 && v.every(function (o, i) {"
                   "  return o.name === 'entry ' + i && o.when.getTime() === i * 1000 && o.list.length === 3 &&"
                   "    o.list[0] === o.name &&"
                   "    typeof o.list[1] === 'object' && !(2 in o.list); }))"),
              "true");
}

// The events follow a grammar: names and values alternate in an object, an array takes values and
// holes, and one whole value ends the tree. A single breach makes the builder useless, so a caller
// may check just the last answer.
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
        // Null() is a good probe because some cases leave an array open, where a null would
        // otherwise be a proper element. Its refusal shows that the earlier breach, or the early
        // Finish, has ended the builder.
        EXPECT_FALSE(tree->Null()) << c.what << ": a refused builder takes nothing more";
        EXPECT_FALSE(tree->Finish()) << c.what;
    }
    CefRefPtr<CefV8ValueBuilder> spent = CefV8ValueBuilder::Create();
    // A single number is a complete tree and needs no array or object around it.
    ASSERT_TRUE(spent->Int(5));
    EXPECT_EQ(spent->Finish()->GetIntValue(), 5);
    EXPECT_FALSE(spent->Finish()) << "a finished builder is spent";
}

TEST_F(InProcessScript, AReleasedContextLeavesTheBuilderRefusingAndAScalarTreeValid) {
    CefRefPtr<CefV8ValueBuilder> open = CefV8ValueBuilder::Create();
    // Leaves the object and its array open on purpose, so that the context goes away in the middle
    // of a tree.
    ASSERT_TRUE(open->StartObject() && open->Key("a", 1) && open->StartArray() && open->String("kept", 4));
    CefRefPtr<CefV8ValueBuilder> scalar = CefV8ValueBuilder::Create();
    ASSERT_TRUE(scalar->String("text", 4));
    // Finished before the release, so what follows tests the value and not the builder.
    CefRefPtr<CefV8Value> text = scalar->Finish();

    CefTestReleaseScriptContext(m_context);
    // Keeps TearDown from releasing the context a second time.
    m_context = nullptr;
    EXPECT_FALSE(open->EndArray());
    EXPECT_FALSE(open->Finish());
    EXPECT_TRUE(text->IsString() && text->GetStringValue() == "text") << "a primitive needs no context";
    // Dropping a half-built tree after its context has gone must work too, so it is done here
    // explicitly.
    open = nullptr;

    CefRefPtr<CefV8ValueBuilder> elsewhere;
    // The thread is joined before the result is read, so writing through the captured reference
    // needs no lock.
    std::thread([&elsewhere] { elsewhere = CefV8ValueBuilder::Create(); }).join();
    EXPECT_FALSE(elsewhere) << "off the script thread";
}

// Runs through all eight combinations of the three attributes, first with the page as the writer
// and then with native code on the same object.
TEST_F(InProcessScript, EachAttributeCombinationRulesWritesDeletesAndEnumeration) {
    struct Case {
        int attribute;
        std::string seen;  // after a page write and a page delete: value, enumerable, present
    } cases[] = {
        {V8_PROPERTY_ATTRIBUTE_NONE, "2 true false"},
        {V8_PROPERTY_ATTRIBUTE_READONLY, "1 true false"},
        {V8_PROPERTY_ATTRIBUTE_DONTENUM, "2 false false"},
        {V8_PROPERTY_ATTRIBUTE_DONTDELETE, "2 true true"},
        {V8_PROPERTY_ATTRIBUTE_READONLY | V8_PROPERTY_ATTRIBUTE_DONTENUM, "1 false false"},
        {V8_PROPERTY_ATTRIBUTE_READONLY | V8_PROPERTY_ATTRIBUTE_DONTDELETE, "1 true true"},
        {V8_PROPERTY_ATTRIBUTE_DONTENUM | V8_PROPERTY_ATTRIBUTE_DONTDELETE, "2 false true"},
        {V8_PROPERTY_ATTRIBUTE_READONLY | V8_PROPERTY_ATTRIBUTE_DONTENUM | V8_PROPERTY_ATTRIBUTE_DONTDELETE,
         "1 false true"},
    };
    for (const Case& c : cases) {
        const auto attribute = static_cast<CefV8Value::PropertyAttribute>(c.attribute);
        CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr);
        ASSERT_TRUE(object->SetValue("k", CefV8Value::CreateInt(1), attribute)) << c.attribute;
        global()->SetValue("o", object, V8_PROPERTY_ATTRIBUTE_NONE);
        // The snippet is not in strict mode, so a refused write or delete is silent and the result
        // shows it instead. With read-only alone, the write is ignored (1), the key is listed
        // (true) and the delete works (false).
        EXPECT_EQ(eval("o.k = 2; var seen = o.k + ' ' + Object.keys(o).includes('k'); delete o.k;"
                       "seen + ' ' + ('k' in o)"),
                  c.seen)
            << c.attribute;
        // The page's delete has already removed `k` unless it is don't-delete, so the native write
        // below mostly creates it anew. What can refuse the write is a property that is both
        // read-only and don't-delete, as in two of the eight cases.
        const bool dontDelete = c.attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE;
        // The client may set its own read-only property again, and delete it unless don't-delete.
        EXPECT_EQ(object->SetValue("k", CefV8Value::CreateInt(3), V8_PROPERTY_ATTRIBUTE_NONE),
                  !dontDelete || !(c.attribute & V8_PROPERTY_ATTRIBUTE_READONLY))
            << c.attribute;
        // Writing with no attributes in between does not lift don't-delete from a property that
        // survived.
        EXPECT_EQ(object->DeleteValue("k"), !dontDelete) << c.attribute;
        EXPECT_TRUE(object->DeleteValue("absent")) << "deleting what is not there succeeds";
    }
}

// The first and the last case fill in both a value and an exception text, which shows which of
// them wins: the exception when the handler answers true, neither when it answers false.
TEST_F(InProcessScript, AHandlersAnswerIsWhatThePagesCallGives) {
    struct Case {
        const char* what;
        bool handled;
        bool withValue;
        const char* exception;
        std::string seen;
    } cases[] = {
        {"true with an exception text throws an Error with it", true, true, "refused", "threw Error refused"},
        {"true with a value gives the value", true, true, "", "value 7"},
        {"true with neither gives undefined", true, false, "", "value undefined"},
        {"false gives undefined and ignores the exception text", false, true, "ignored", "value undefined"},
    };
    for (const Case& c : cases) {
        // `c` is captured by reference, which holds because `f` is called within the same round of
        // the loop and is bound again in the next.
        bindFunction("f", [&c](const CefV8ValueList&, CefRefPtr<CefV8Value>& retval, CefString& exception) {
            if (c.withValue) retval = CefV8Value::CreateInt(7);
            exception = c.exception;
            return c.handled;
        });
        // The word Error is added only if the thrown object is an instance of the page's own
        // Error, so a bare string thrown with the same text would not pass.
        EXPECT_EQ(eval("try { 'value ' + f() } catch (e) { 'threw ' + (e instanceof Error ? 'Error ' : '') + e.message }"),
                  c.seen)
            << c.what;
    }
    bindFunction("named", [](const CefV8ValueList&, CefRefPtr<CefV8Value>&, CefString&) { return true; });
    EXPECT_EQ(eval("named.name"), "named");
    // The handler must be found through a handle fetched anew from the global object, not just
    // through the one CreateFunction returned.
    EXPECT_TRUE(global()->GetValue("named")->GetFunctionHandler());
}

TEST_F(InProcessScript, AnAccessorsRefusalsReadUndefinedAndLeaveTheValue) {
    struct Case {
        const char* what;
        bool getAnswer, setAnswer;
        const char* getException;
        const char* setException;
        int attribute;
        std::string seen;  // a read, then a write and a read
    } cases[] = {
        {"both served", true, true, "", "", V8_PROPERTY_ATTRIBUTE_NONE, "initial|changed"},
        {"a refused read is undefined", false, true, "", "", V8_PROPERTY_ATTRIBUTE_NONE, "undefined|undefined"},
        {"a refused write is silent", true, false, "", "", V8_PROPERTY_ATTRIBUTE_NONE, "initial|initial"},
        {"a read's exception throws", true, true, "no read", "", V8_PROPERTY_ATTRIBUTE_NONE,
         "threw no read|threw no read"},
        {"a write's exception throws", true, true, "", "no write", V8_PROPERTY_ATTRIBUTE_NONE,
         "initial|threw no write"},
        {"read-only has no setter", true, true, "", "", V8_PROPERTY_ATTRIBUTE_READONLY, "initial|initial"},
    };
    for (const Case& c : cases) {
        // A new accessor for each case, so that a value kept by one does not show up in the next.
        CefRefPtr<Accessor> accessor = new Accessor;
        accessor->getAnswer = c.getAnswer;
        accessor->setAnswer = c.setAnswer;
        accessor->getException = c.getException;
        accessor->setException = c.setException;
        CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(accessor.get());
        // This overload takes no value: it declares `p` as served by the object's accessor, and
        // each read or write of the page goes to Get or Set.
        ASSERT_TRUE(object->SetValue("p", V8_ACCESS_CONTROL_DEFAULT,
                                     static_cast<CefV8Value::PropertyAttribute>(c.attribute)));
        global()->SetValue("o", object, V8_PROPERTY_ATTRIBUTE_NONE);
        // A write that throws adds its message after a bar, and no second read is made. Otherwise
        // the second read follows the bar. "initial|threw no write" is thus read then write, and
        // "initial|initial" is two reads around a write without effect.
        EXPECT_EQ(eval("function read() { try { return String(o.p); } catch (e) { return 'threw ' + e.message; } }"
                       "var first = read(); try { o.p = 'changed'; } catch (e) { first += '|threw ' + e.message; }"
                       "first.indexOf('|') < 0 ? first + '|' + read() : first"),
                  c.seen)
            << c.what;
    }
    // Without an accessor given at creation there is nothing that could answer for the property,
    // so declaring it fails.
    CefRefPtr<CefV8Value> plain = CefV8Value::CreateObject(nullptr);
    EXPECT_FALSE(plain->SetValue("p", V8_ACCESS_CONTROL_DEFAULT, V8_PROPERTY_ATTRIBUTE_NONE))
        << "no accessor to serve it";
}

TEST_F(InProcessScript, KeysComeIntegerLikeFirstThenAsInsertedWithoutTheHiddenOnes) {
    // Inserted as b, 10, a, 2, z. The integer-like 2 and 10 move to the front in numeric order,
    // and the others keep their order.
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr);
    for (const char* key : {"b", "10", "a", "2", "z"})
        object->SetValue(key, CefV8Value::CreateNull(), V8_PROPERTY_ATTRIBUTE_NONE);
    // A don't-enumerate property is left out of GetKeys, as it is out of Object.keys.
    object->SetValue("hidden", CefV8Value::CreateNull(), V8_PROPERTY_ATTRIBUTE_DONTENUM);
    object->SetValue("b", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE);
    std::vector<CefString> keys;
    ASSERT_TRUE(object->GetKeys(keys));
    std::string joined;
    for (const CefString& k : keys) joined += k.ToString() + ",";
    EXPECT_EQ(joined, "2,10,b,a,z,") << "a name set again keeps its place";
}

TEST_F(InProcessScript, NumbersDatesAndArraysKeepTheirValuesAtTheEdges) {
    // 2^32 - 1, which has all 32 bits set. It must not turn negative on its way into the script.
    CefRefPtr<CefV8Value> big = CefV8Value::CreateUInt(4294967295u);
    global()->SetValue("big", big, V8_PROPERTY_ATTRIBUTE_NONE);
    EXPECT_EQ(eval("String(big === 4294967295)"), "true") << "above INT_MAX a uint stays a number";
    CefRefPtr<CefV8Value> back = global()->GetValue("big");
    // The kind follows from the value: above 2147483647 it fits a uint but not an int.
    EXPECT_TRUE(back->IsUInt() && !back->IsInt());
    EXPECT_EQ(back->GetUIntValue(), 4294967295u);
    EXPECT_EQ(back->GetIntValue(), -1) << "the same 32 bits, read signed";
    CefRefPtr<CefV8Value> zero;
    CefRefPtr<CefV8Exception> exception;
    // Negative zero counts as a double only, because an integer could not hold its sign.
    ASSERT_TRUE(m_context->Eval("-0", zero, exception));
    EXPECT_TRUE(zero->IsDouble() && !zero->IsInt() && !zero->IsUInt());
    EXPECT_EQ(zero->GetStringValue(), "") << "a wrong-type read gives the empty value";

    // Covers a date before 1970 (70 years of 365 days back, -2207520000000), the epoch itself, a
    // time with a fraction of a second and one in the year 2200. The LL keeps the product from
    // overflowing an int.
    for (long long ms : {-86400000LL * 365 * 70, 0LL, 1500LL, 7258118400000LL}) {
        CefTime time;
        time.SetMillisecondsT(ms);
        CefRefPtr<CefV8Value> date = CefV8Value::CreateDate(time);
        ASSERT_TRUE(date && date->IsDate() && date->IsObject()) << ms;
        EXPECT_EQ(date->GetDateValue().GetMillisecondsT(), ms);
        global()->SetValue("d", date, V8_PROPERTY_ATTRIBUTE_NONE);
        // Gives "false" if the object is no Date, and otherwise the milliseconds. At the epoch the
        // && yields 0, which prints as "0" and still matches.
        EXPECT_EQ(eval("String(d instanceof Date && d.getTime())"), std::to_string(ms));
    }
    CefRefPtr<CefV8Value> lookalike;
    // The object inherits from Date.prototype and would pass instanceof, but it holds no time
    // value.
    ASSERT_TRUE(m_context->Eval("Object.create(Date.prototype)", lookalike, exception));
    EXPECT_FALSE(lookalike->IsDate()) << "only a real date is one";
    CefRefPtr<CefV8Value> invalid;
    ASSERT_TRUE(m_context->Eval("new Date(NaN)", invalid, exception));
    EXPECT_TRUE(invalid->IsDate());
    EXPECT_EQ(invalid->GetDateValue().GetMillisecondsT(), 0) << "an invalid date reads as the epoch";

    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(2);
    ASSERT_TRUE(array && array->IsArray());
    EXPECT_EQ(array->GetArrayLength(), 2);
    EXPECT_TRUE(array->SetValue(3, CefV8Value::CreateInt(9))) << "past the end grows the array";
    EXPECT_EQ(array->GetArrayLength(), 4);
    // The index still fits an int, while storing every element up to it would take gigabytes.
    EXPECT_TRUE(array->SetValue(2000000000, CefV8Value::CreateInt(1)));
    EXPECT_FALSE(array->SetValue(-1, CefV8Value::CreateInt(1))) << "a negative index fails";
    global()->SetValue("a", array, V8_PROPERTY_ATTRIBUTE_NONE);
    EXPECT_EQ(eval("a.length + ' ' + Object.keys(a).join()"), "2000000001 3,2000000000")
        << "a large index defines one element, not a dense fill";
    EXPECT_FALSE(CefV8Value::CreateArray(-1));
    CefRefPtr<CefV8Value> huge;
    // 4294967295 is the greatest length a script array can have. Cast to an int it would read as
    // -1, so the answer is capped at the largest int.
    ASSERT_TRUE(m_context->Eval("var h = []; h.length = 4294967295; h", huge, exception));
    EXPECT_EQ(huge->GetArrayLength(), 2147483647) << "longer than an int holds, never negative";
}

// Follows two counters: `kept` belongs to an object the page can reach, `dropped` to objects
// nobody holds. The context is released before the test ends, so no user data outlives the
// counters.
TEST_F(InProcessScript, UserDataLivesAsLongAsItsObjectAndGoesWithTheContext) {
    std::atomic<int> kept{0}, dropped{0};
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr);
    ASSERT_TRUE(object->SetUserData(new Counted(kept)));
    global()->SetValue("keep", object, V8_PROPERTY_ATTRIBUTE_NONE);
    // From here on only the page's global `keep` holds the object, so its user data depends on the
    // script side alone.
    object = nullptr;
    const int made = 200;
    for (int i = 0; i < made; ++i) {
        // Alternates between 100 plain objects and 100 functions, since both kinds can carry user
        // data. The native handle goes at the end of each round.
        CefRefPtr<CefV8Value> gone = i % 2 ? CefV8Value::CreateObject(nullptr)
                                           : CefV8Value::CreateFunction("f", new Handler([](const CefV8ValueList&,
                                                                                           CefRefPtr<CefV8Value>&,
                                                                                           CefString&) { return true; }));
        gone->SetUserData(new Counted(dropped));
    }
    EXPECT_EQ(dropped, made) << "nothing goes before the script engine collects it";
    // The collector runs as the page allocates; a bounded number of rounds.
    for (int round = 0; round < 200 && dropped == made; ++round) {
        // Creates 20000 short-lived arrays to make the collector run. The empty string at the end
        // gives eval a text to return.
        eval("for (var i = 0; i < 20000; ++i) [i, i, i, i]; ''");
        // User data of collected objects is freed by this call, so the count is worth checking
        // again only after it.
        CefTestFreeCollectedObjects();
    }
    // Asks for some to be freed and not for all, because the engine decides when it collects and
    // may keep an unreachable object for a while.
    EXPECT_LT(dropped, made) << "objects the page no longer reaches free their user data";
    EXPECT_EQ(kept, 1) << "an object the page reaches keeps its user data";
    // A new handle to the same object must still find the user data and the mark of native
    // creation, so neither can be tied to the first handle.
    CefRefPtr<CefV8Value> again = global()->GetValue("keep");
    EXPECT_TRUE(again->IsUserCreated() && again->GetUserData());
    CefRefPtr<CefV8Value> pageMade;
    CefRefPtr<CefV8Exception> exception;
    // The parentheses make this an object literal. Without them the braces would be an empty
    // block.
    ASSERT_TRUE(m_context->Eval("({})", pageMade, exception));
    EXPECT_FALSE(pageMade->IsUserCreated());
    // The refused instance must be freed as well, or `kept` could not reach 0 below.
    EXPECT_FALSE(pageMade->SetUserData(new Counted(kept))) << "only objects native code made carry user data";
    again = nullptr;
    CefTestReleaseScriptContext(m_context);
    m_context = nullptr;
    // No further collection is asked for: the release has to free the data of reachable objects
    // and of garbage not yet collected.
    EXPECT_EQ(kept, 0) << "the context's release frees every user data";
    EXPECT_EQ(dropped, 0);
}

TEST_F(InProcessScript, AReleasedContextAndItsValuesFailQuietly) {
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr);
    object->SetValue("a", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE);
    CefRefPtr<CefV8Value> function = CefV8Value::CreateFunction(
        "f", new Handler([](const CefV8ValueList&, CefRefPtr<CefV8Value>&, CefString&) { return true; }));
    // A number read from the context, in contrast to the one made with CreateInt at the end: this
    // one becomes invalid together with the context.
    CefRefPtr<CefV8Value> number = global()->GetValue("NaN");
    // A second reference, so that the released context can still be questioned after m_context is
    // null.
    CefRefPtr<CefV8Context> released = m_context;
    CefTestReleaseScriptContext(m_context);
    m_context = nullptr;

    EXPECT_FALSE(released->IsValid());
    EXPECT_FALSE(released->Enter());
    EXPECT_FALSE(released->GetGlobal());
    CefRefPtr<CefV8Value> value;
    CefRefPtr<CefV8Exception> exception;
    EXPECT_FALSE(released->Eval("1", value, exception));
    // All three have to be false for this to pass. The object denies even its type.
    EXPECT_FALSE(object->IsValid() || object->IsObject() || number->IsValid());
    EXPECT_FALSE(object->GetValue("a"));
    EXPECT_FALSE(object->SetValue("a", CefV8Value::CreateInt(2), V8_PROPERTY_ATTRIBUTE_NONE));
    std::vector<CefString> keys;
    EXPECT_FALSE(object->GetKeys(keys));
    // The function refuses the call with a null result, and its handler is not run.
    EXPECT_FALSE(function->ExecuteFunction(nullptr, {}));
    EXPECT_FALSE(CefV8Value::CreateObject(nullptr)) << "no current context";
    EXPECT_TRUE(CefV8Value::CreateInt(1)->IsValid()) << "a primitive needs none";
}

TEST_F(InProcessScript, IdentityAndCallsIntoScriptLeaveTheCallerUndisturbed) {
    ASSERT_EQ(eval("var shared = {}; var other = {}; function thrower() { throw new Error('boom'); }"
                   "function add(a, b) { return this.base + a + b; } 'ready'"),
              "ready");
    // Each GetValue call may give a handle of its own, so identity is asked of IsSame and not of
    // the pointers.
    EXPECT_TRUE(global()->GetValue("shared")->IsSame(global()->GetValue("shared")));
    EXPECT_FALSE(global()->GetValue("shared")->IsSame(global()->GetValue("other")));
    CefRefPtr<CefV8Value> elsewhere = global()->GetValue("shared");
    // The last reference held here is dropped off the script thread, while the object itself stays
    // reachable through the page's global.
    std::thread([&elsewhere] { elsewhere = nullptr; }).join();
    EXPECT_TRUE(global()->GetValue("shared")->IsObject()) << "a value may be dropped on any thread";

    CefRefPtr<CefV8Value> receiver = CefV8Value::CreateObject(nullptr);
    receiver->SetValue("base", CefV8Value::CreateInt(100), V8_PROPERTY_ATTRIBUTE_NONE);
    // `this.base` is 100 and the arguments are 1 and 2, so 103 proves that both the receiver and
    // the arguments arrived.
    CefRefPtr<CefV8Value> sum = global()->GetValue("add")->ExecuteFunctionWithContext(
        m_context, receiver, {CefV8Value::CreateInt(1), CefV8Value::CreateInt(2)});
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->GetIntValue(), 103);

    // A native function called by the page calls a page function that throws: the native side sees
    // the exception, the page's own call goes on.
    CefRefPtr<CefV8Value> thrower = global()->GetValue("thrower");
    // `thrower` is captured by value, so the handler and the test share one handle. The exception
    // report and the rethrow setting are kept there, and what the test sets below takes effect in
    // the handler.
    bindFunction("callsThrower", [this, thrower](const CefV8ValueList&, CefRefPtr<CefV8Value>& retval, CefString&) {
        CefRefPtr<CefV8Value> result = thrower->ExecuteFunctionWithContext(m_context, nullptr, {});
        retval = CefV8Value::CreateString(
            result ? "no exception"
                   : (thrower->HasException() ? thrower->GetException()->GetMessage() : CefString("no report")));
        return true;
    });
    // The exception stops at the native call: the page gets the report as a plain string and goes
    // on to compute 1 + 1.
    EXPECT_EQ(eval("callsThrower() + ' then ' + (1 + 1)"), "Uncaught Error: boom then 2");
    EXPECT_TRUE(thrower->ClearException() && !thrower->HasException());

    // Rethrowing goes back into a calling script only: from native code it is reported as usual
    // and leaves nothing pending for the next script.
    ASSERT_TRUE(thrower->SetRethrowExceptions(true));
    EXPECT_FALSE(thrower->ExecuteFunctionWithContext(m_context, nullptr, {}));
    EXPECT_TRUE(thrower->HasException());
    EXPECT_EQ(eval("'next ' + 'script'"), "next script");
    // The page catches the original error, so its message is "boom" without the "Uncaught Error:"
    // that the native report puts in front.
    EXPECT_EQ(eval("try { callsThrower(); 'returned' } catch (e) { 'caught ' + e.message }"), "caught boom")
        << "inside a native function called by script, the exception goes back into that script";
}

TEST_F(InProcessScript, AHostilePageGetsClearErrorsNeverACrash) {
    size_t count = 0;
    std::u16string text;
    // Captures the locals by reference, so the function may be called only while this test body
    // runs.
    bindFunction("count", [&](const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString&) {
        count = arguments.size();
        if (!arguments.empty() && arguments[0]->IsString()) text = arguments[0]->GetStringValue().ToString16();
        retval = CefV8Value::CreateInt(static_cast<int32>(arguments.size()));
        return true;
    });
    // Applying an empty array of that length passes 100000 undefined arguments, all of which must
    // reach the handler. `text` is untouched because the first one is no string.
    EXPECT_EQ(eval("String(count.apply(null, new Array(100000)))"), "100000");
    EXPECT_EQ(count, 100000u);
    // The doubled backslashes leave the escapes to the script's parser, so the surrogates and the
    // NUL come into being on the script side.
    EXPECT_EQ(eval("String(count('a\\ud800\\u0000b\\udc00'))"), "1");
    // Put together from pieces because a literal would end at the NUL, and because \xD800 would
    // swallow a following b as one more hex digit.
    EXPECT_EQ(text, std::u16string(u"a\xD800") + u'\0' + u"b\xDC00") << "lone surrogates and NULs arrive as they are";

    // Recursion through a native function ends in the engine's own range error.
    ASSERT_EQ(eval("function again() { return native(); } 'ready'"), "ready");
    // Fetched once and captured by value below, so that every level calls through the same handle.
    CefRefPtr<CefV8Value> again = global()->GetValue("again");
    int depth = 0;
    bindFunction("native", [&, again](const CefV8ValueList&, CefRefPtr<CefV8Value>& retval, CefString& exception) {
        ++depth;
        // Script and native code call each other until the stack runs out and this call returns
        // null. The innermost handler then throws "too deep", which makes the call one level up
        // return null as well, and so the error passes through every level to the page's catch.
        retval = again->ExecuteFunctionWithContext(m_context, nullptr, {});
        if (!retval) exception = "too deep";
        return true;
    });
    EXPECT_EQ(eval("try { again(); 'returned' } catch (e) { e.message }"), "too deep");
    // Shows that the recursion really took place. The exact depth depends on the stack, so only a
    // low bound is asked for.
    EXPECT_GT(depth, 10);

    // Getters and proxies that throw while native code reads.
    CefRefPtr<CefV8Value> trap;
    CefRefPtr<CefV8Exception> exception;
    // One member throws when read and one is plain, so that the second read shows whether the
    // first left an exception behind.
    ASSERT_TRUE(m_context->Eval("({ get bad() { throw new Error('getter'); }, good: 1 })", trap, exception));
    EXPECT_FALSE(trap->GetValue("bad")) << "null when the getter threw";
    EXPECT_EQ(trap->GetValue("good")->GetIntValue(), 1) << "and the object still answers";
    std::vector<CefString> keys;
    EXPECT_TRUE(trap->GetKeys(keys)) << "listing keys calls no getter";
    CefRefPtr<CefV8Value> proxy;
    // Both traps throw, the one for listing keys and the one for asking whether a name is present,
    // so native code must turn an exception into a plain false in each.
    ASSERT_TRUE(m_context->Eval("new Proxy({}, { ownKeys: function () { throw new Error('keys'); },"
                                "  has: function () { throw new Error('has'); } })",
                                proxy, exception));
    // The vector still holds the names listed from the object before.
    keys.clear();
    EXPECT_FALSE(proxy->GetKeys(keys));
    EXPECT_FALSE(proxy->HasValue("x"));
    EXPECT_EQ(eval("'still ' + 'running'"), "still running") << "no exception is left pending";
}

TEST_F(InProcessScript, AnUncaughtExceptionReachesTheReporterWithItsPlaceAndStack) {
    // The cast is unchecked and relies on the test hook creating a JsContext. It is needed because
    // the reporter and runScript are not part of the public class.
    auto* context = static_cast<cef_engine::JsContext*>(m_context.get());
    std::vector<cef_engine::ErrorReport> reports;
    // A page's global reports errors through its `error` event: a stand-in records the listener.
    ASSERT_EQ(eval("var listeners = []; function addEventListener(type, f) { listeners.push([type, f]); } 'ready'"),
              "ready");
    // The reports go into a local vector by reference, so no error may be reported after this test
    // body has ended.
    context->installErrorReporter([&reports](cef_engine::ErrorReport r) { reports.push_back(std::move(r)); });
    EXPECT_FALSE(context->runScript("function inner() { null.x; }\nfunction outer() { inner(); }\nouter();",
                                    "https://app.tarsek.com/a.js", 10));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].exception.resourceName, "https://app.tarsek.com/a.js");
    EXPECT_EQ(reports[0].exception.line, 10);
    EXPECT_EQ(reports[0].exception.sourceLine, "function inner() { null.x; }");
    // Innermost first: `inner`, then `outer`, then the top-level code.
    ASSERT_EQ(reports[0].frames.size(), 3u);
    EXPECT_EQ(reports[0].frames[0].function, "inner");
    EXPECT_EQ(reports[0].frames[1].line, 11);
    EXPECT_EQ(reports[0].frames[2].function, "") << "top-level code has no name";

    // The error is caught, so it is not reported by itself. The listener is then called with an
    // event-like object, and the comma expression yields the number of listeners, which shows that
    // exactly one was registered.
    EXPECT_EQ(eval("var error; try { (function deep() { throw new Error('late'); })(); } catch (e) { error = e; }"
                   "listeners[0][0] + ' ' + (listeners[0][1]({ message: 'Error: late', filename: 'https://app.tarsek.com/b.js',"
                   "  lineno: 3, colno: 5, error: error }), listeners.length)"),
              "error 1");
    ASSERT_EQ(reports.size(), 2u);
    // The event's message lacks the word Uncaught. It is added so that both ways of reporting read
    // alike.
    EXPECT_EQ(reports[1].exception.message, "Uncaught Error: late");
    EXPECT_EQ(reports[1].exception.line, 3);
    // The event counts columns from 1 and the report from 0, so 5 becomes 4.
    EXPECT_EQ(reports[1].exception.startColumn, 4);
    ASSERT_FALSE(reports[1].frames.empty());
    // The event's own fields name no function, so `deep` can only come from the stack of the error
    // object passed along.
    EXPECT_EQ(reports[1].frames[0].function, "deep");

    // The running stack, as a native function called by script sees it.
    bindFunction("where", [](const CefV8ValueList&, CefRefPtr<CefV8Value>& retval, CefString&) {
        // Asks for one frame at most. It must be the script function that made the call and not
        // the native function itself.
        CefRefPtr<CefV8StackTrace> trace = CefV8StackTrace::GetCurrent(1);
        retval = CefV8Value::CreateString(trace && trace->GetFrameCount() == 1
                                              ? trace->GetFrame(0)->GetFunctionName().ToString() + " " +
                                                    std::to_string(trace->GetFrame(0)->GetLineNumber())
                                              : std::string("no frame"));
        return true;
    });
    // Line numbers start at 1 here, and `where()` is called on the second line, hence "caller 2".
    EXPECT_TRUE(context->runScript("function caller() {\n  return where();\n}\nvar seen = caller();",
                                   "https://app.tarsek.com/c.js", 1));
    // `seen` was declared with var at the top level of the script, so it is a global that this
    // later evaluation can read.
    EXPECT_EQ(eval("seen"), "caller 2");
}

}  // namespace
