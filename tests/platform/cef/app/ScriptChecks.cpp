/*
 * Runs small scripts in a live context and builds values natively, then compares what the value
 * getters and setters report with fixed expected results. The entry point walks a table of groups
 * and gives each one the context and a Checker bound to the caller's emit callback. A mismatch
 * only emits a line and the run goes on, so a done line means that the group reached its end, not
 * that it passed. Groups share the context's global object, and names set there, such as "when"
 * and "o", stay behind for later scripts.
 */
#include "ScriptChecks.h"

#include <thread>

namespace {

typedef std::function<void(const std::string&)> Emit;

// Passed to each group by value, but emit stays a reference, so the callback must outlive every
// copy.
struct Checker {
    std::string group;
    const Emit& emit;
    // Silent when ok. The caller builds both texts before the call, even for a passing case, so
    // their expressions must be valid either way.
    void expect(bool ok, const std::string& name, const std::string& what) {
        if (!ok) emit("check-fail " + group + " " + name + ": " + what);
    }
    void equal(const std::string& got, const std::string& want, const std::string& name) {
        expect(got == want, name, "got [" + got + "] want [" + want + "]");
    }
};

// Both the success flag and the exception are dropped, so callers judge a script by the value
// alone.
CefRefPtr<CefV8Value> eval(CefRefPtr<CefV8Context> context, const std::string& code) {
    CefRefPtr<CefV8Value> value;
    CefRefPtr<CefV8Exception> exception;
    context->Eval(code, value, exception);
    return value;
}

// The page's own String() does the conversion, so code must be a single argument. A comma
// expression needs its own parentheses: String(o.p = 2, o.p) would use the first argument and give
// 2 even where the write had no effect.
std::string evalString(CefRefPtr<CefV8Context> context, const std::string& code) {
    CefRefPtr<CefV8Value> v = eval(context, "String(" + code + ")");
    return v ? v->GetStringValue().ToString() : "<null>";
}

// Flags and getters of a value, as one comparable text.
std::string describe(CefRefPtr<CefV8Value> v) {
    // No expected row holds this text, so an evaluation without a value fails its case instead of
    // crashing on the getters below.
    if (!v) return "<null>";
    std::string f;
    // Each flag has a fixed position, a letter when set and a dash when not: 2.5 gives
    // "--D--------". The rows in checkTypes depend on this order.
    f += v->IsInt() ? "I" : "-";
    f += v->IsUInt() ? "U" : "-";
    f += v->IsDouble() ? "D" : "-";
    f += v->IsObject() ? "O" : "-";
    f += v->IsArray() ? "A" : "-";
    f += v->IsFunction() ? "F" : "-";
    f += v->IsDate() ? "T" : "-";
    f += v->IsBool() ? "B" : "-";
    f += v->IsString() ? "S" : "-";
    f += v->IsNull() ? "N" : "-";
    f += v->IsUndefined() ? "V" : "-";
    char number[32];
    // %g keeps six significant digits and the sign of zero. 4294967295 and 4294967296 therefore
    // both print 4.29497e+09, and only the U flag and the u field tell them apart.
    snprintf(number, sizeof number, "%g", v->GetDoubleValue());
    return f + " i=" + std::to_string(v->GetIntValue()) + " u=" + std::to_string(v->GetUIntValue()) + " d=" + number +
           " s=" + v->GetStringValue().ToString() + " b=" + std::to_string(v->GetBoolValue());
}

void checkTypes(CefRefPtr<CefV8Context> context, Checker c) {
    // Getters do not convert between kinds: '5' reads as i=0 and d=0, and 2.5 is not truncated but
    // reads as i=0. Whole numbers that fit one 32-bit type wrap in the other: -1 reads as
    // u=4294967295, and 2147483648 reads as i=-2147483648.
    struct Case {
        const char* expr;
        const char* want;
    } cases[] = {
        {"0", "IUD-------- i=0 u=0 d=0 s= b=0"},
        {"5", "IUD-------- i=5 u=5 d=5 s= b=0"},
        {"5.0", "IUD-------- i=5 u=5 d=5 s= b=0"},
        {"-1", "I-D-------- i=-1 u=4294967295 d=-1 s= b=0"},
        {"-5", "I-D-------- i=-5 u=4294967291 d=-5 s= b=0"},
        {"2.5", "--D-------- i=0 u=0 d=2.5 s= b=0"},
        {"-0", "--D-------- i=0 u=0 d=-0 s= b=0"},  // a 32-bit integer has no negative zero
        {"2147483648", "-UD-------- i=-2147483648 u=2147483648 d=2.14748e+09 s= b=0"},
        {"4294967295", "-UD-------- i=-1 u=4294967295 d=4.29497e+09 s= b=0"},
        {"4294967296", "--D-------- i=0 u=0 d=4.29497e+09 s= b=0"},
        {"'5'", "--------S-- i=0 u=0 d=0 s=5 b=0"},
        {"true", "-------B--- i=0 u=0 d=0 s= b=1"},
        {"null", "---------N- i=0 u=0 d=0 s= b=0"},
        {"undefined", "----------V i=0 u=0 d=0 s= b=0"},
        {"[]", "---OA------ i=0 u=0 d=0 s= b=0"},
        {"(function () {})", "---O-F----- i=0 u=0 d=0 s= b=0"},
        {"new Date(0)", "---O--T---- i=0 u=0 d=0 s= b=0"},
        {"({})", "---O------- i=0 u=0 d=0 s= b=0"},
    };
    for (const Case& k : cases) c.equal(describe(eval(context, std::string("(") + k.expr + ")")), k.want, k.expr);

    CefRefPtr<CefV8Value> global = context->GetGlobal();
    // Above the signed 32-bit maximum of 2147483647; a passage through a signed integer would turn
    // it into -1294967296.
    global->SetValue("big", CefV8Value::CreateUInt(3000000000u), V8_PROPERTY_ATTRIBUTE_NONE);
    // The explicit length 3 keeps the text whole; built from the literal alone, it would end at
    // the NUL with length 1.
    global->SetValue("nul", CefV8Value::CreateString(std::u16string(u"a\0b", 3)), V8_PROPERTY_ATTRIBUTE_NONE);
    c.equal(evalString(context, "big === 3000000000"), "true", "CreateUInt keeps 3000000000");
    c.equal(evalString(context, "nul.length"), "3", "CreateString keeps NULs");
    CefTime when;
    // The odd 123 milliseconds show a conversion that passes through whole seconds.
    when.SetMillisecondsT(1500000000123LL);
    global->SetValue("when", CefV8Value::CreateDate(when), V8_PROPERTY_ATTRIBUTE_NONE);
    c.equal(evalString(context, "when.getTime()"), "1500000000123", "CreateDate");
    c.equal(std::to_string(eval(context, "new Date(1500000000123)")->GetDateValue().GetMillisecondsT()),
            "1500000000123", "GetDateValue");
    CefRefPtr<CefV8Value> same = eval(context, "when");
    c.expect(same->IsSame(global->GetValue("when")) && !same->IsSame(eval(context, "new Date(0)")), "IsSame",
             "identity of objects");
    // Script has one number type, so an integer 5 and a double 5 are the same value, while the
    // string "5" is not.
    c.expect(CefV8Value::CreateInt(5)->IsSame(CefV8Value::CreateDouble(5)) &&
                 !CefV8Value::CreateInt(5)->IsSame(CefV8Value::CreateString("5")),
             "IsSame primitives", "equal value and type");
}

void checkObjects(CefRefPtr<CefV8Context> context, Checker c) {
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    // One row per attribute set, each tried from the page and natively. Non-strict script ignores
    // a refused write, so a read-only p stays 1 without an exception. A native set still replaces
    // a read-only value, unless DONTDELETE is there too.
    struct Case {
        int attr;
        const char* afterPageWrite;   // o.p after the page writes 2
        const char* afterPageDelete;  // 'p' in o after the page deletes it
        bool nativeDelete;
        bool nativeReset;
        bool inKeys;
    } cases[] = {
        {V8_PROPERTY_ATTRIBUTE_NONE, "2", "false", true, true, true},
        {V8_PROPERTY_ATTRIBUTE_READONLY, "1", "false", true, true, true},
        {V8_PROPERTY_ATTRIBUTE_DONTENUM, "2", "false", true, true, false},
        {V8_PROPERTY_ATTRIBUTE_DONTDELETE, "2", "true", false, true, true},
        {V8_PROPERTY_ATTRIBUTE_READONLY | V8_PROPERTY_ATTRIBUTE_DONTDELETE, "1", "true", false, false, true},
    };
    for (const Case& k : cases) {
        std::string name = "attr" + std::to_string(k.attr);
        auto attr = static_cast<CefV8Value::PropertyAttribute>(k.attr);
        CefRefPtr<CefV8Value> o = CefV8Value::CreateObject(nullptr);
        o->SetValue("p", CefV8Value::CreateInt(1), attr);
        // Scripts reach the object by this global name; each row replaces the object of the row
        // before.
        global->SetValue("o", o, V8_PROPERTY_ATTRIBUTE_NONE);
        c.equal(evalString(context, "(o.p = 2, o.p)"), k.afterPageWrite, name + " page write");
        std::vector<CefString> keys;
        // Must come before the page's delete below, which removes p in most rows and would leave
        // no key to count.
        o->GetKeys(keys);
        c.expect((keys.size() == 1) == k.inKeys, name + " keys", "GetKeys size " + std::to_string(keys.size()));
        c.equal(evalString(context, "(delete o.p, 'p' in o)"), k.afterPageDelete, name + " page delete");
        // A fresh object, because the page has already written and perhaps deleted p on the first
        // one.
        o = CefV8Value::CreateObject(nullptr);
        o->SetValue("p", CefV8Value::CreateInt(1), attr);
        // Setting with no attributes does not lift the old ones: in the DONTDELETE row this
        // succeeds, yet the delete after it must still fail.
        c.expect(o->SetValue("p", CefV8Value::CreateInt(3), V8_PROPERTY_ATTRIBUTE_NONE) == k.nativeReset,
                 name + " native re-set", "result");
        c.expect(o->DeleteValue("p") == k.nativeDelete, name + " native delete", "result");
    }
    // The second of two sets of one key stands.
    CefRefPtr<CefV8Value> o = CefV8Value::CreateObject(nullptr);
    o->SetValue("_id", CefV8Value::CreateString("first"), V8_PROPERTY_ATTRIBUTE_READONLY);
    o->SetValue("_id", CefV8Value::CreateString("second"), V8_PROPERTY_ATTRIBUTE_READONLY);
    c.equal(o->GetValue("_id")->GetStringValue().ToString(), "second", "set twice");
    c.expect(o->DeleteValue("absent"), "delete absent", "true expected");

    CefRefPtr<CefV8Value> ordered = CefV8Value::CreateObject(nullptr);
    // Integer-like keys come first in ascending order, then the others in order of insertion, so
    // b, a, 10, 2 is listed as 2, 10, b, a.
    for (const char* k : {"b", "a", "10", "2"}) ordered->SetValue(k, CefV8Value::CreateNull(), V8_PROPERTY_ATTRIBUTE_NONE);
    std::vector<CefString> keys;
    ordered->GetKeys(keys);
    std::string joined;
    for (auto& k : keys) joined += k.ToString() + ",";
    c.equal(joined, "2,10,b,a,", "key order");

    CefRefPtr<CefV8Value> plain = eval(context, "({ own: 1 })");
    c.expect(plain->HasValue("own") && plain->HasValue("toString") && !plain->HasValue("nope"), "HasValue",
             "own and inherited");
    c.expect(plain->GetValue("nope")->IsUndefined(), "GetValue absent", "undefined expected");
    c.expect(!plain->IsUserCreated() && o->IsUserCreated(), "IsUserCreated", "only made by the factories");
    c.expect(!plain->SetUserData(CefV8Value::CreateNull()), "user data on page object", "refused");
    c.expect(o->SetUserData(CefV8Value::CreateInt(7)) && o->GetUserData() != nullptr, "user data", "kept");
    // A null reference is refused, unlike a value made by CreateNull, which is a real script null.
    c.expect(!o->SetValue("x", nullptr, V8_PROPERTY_ATTRIBUTE_NONE), "set null", "refused");
    // A throwing getter yields a null reference, which sets it apart from an absent key, whose
    // value is undefined.
    CefRefPtr<CefV8Value> throwing = eval(context, "({ get bad() { throw new Error('getter'); } })");
    c.expect(throwing->GetValue("bad") == nullptr, "throwing getter", "null expected");
}

// The context is unused, but the parameter must stay for the function to fit the group table.
void checkArrays(CefRefPtr<CefV8Context>, Checker c) {
    CefRefPtr<CefV8Value> a = CefV8Value::CreateArray(2);
    c.equal(std::to_string(a->GetArrayLength()), "2", "length");
    c.expect(a->GetValue(0)->IsUndefined(), "element", "undefined");
    // Writing index 5 to an array of length 2 makes the length 5 + 1 = 6 and leaves indexes 2 to 4
    // as holes.
    c.expect(a->SetValue(5, CefV8Value::CreateInt(5)), "grow", "set");
    c.equal(std::to_string(a->GetArrayLength()), "6", "grown length");
    c.expect(a->GetValue(3)->IsUndefined(), "hole", "undefined");
    // The length becomes 2000000001, which still fits a signed 32-bit integer. The array has to
    // stay sparse, as real storage for every slot would take gigabytes.
    c.expect(a->SetValue(2000000000, CefV8Value::CreateInt(1)), "sparse", "set");
    c.equal(std::to_string(a->GetArrayLength()), "2000000001", "sparse length");
    c.expect(!a->SetValue(-1, CefV8Value::CreateInt(1)), "negative", "refused");
    c.equal(std::to_string(a->GetArrayLength()), "2000000001", "negative leaves length");
    c.expect(a->IsObject() && a->IsArray(), "array is object", "flags");
}

void checkFunctions(CefRefPtr<CefV8Context> context, Checker c) {
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    // With no object given, even the strict function must see the global object, where a plain
    // strict call in script would see undefined.
    for (const char* code : {"(function () { return this; })", "(function () { 'use strict'; return this; })"}) {
        CefRefPtr<CefV8Value> r = eval(context, code)->ExecuteFunctionWithContext(context, nullptr, {});
        c.expect(r && r->IsSame(global), code, "this is the global object");
    }
    CefRefPtr<CefV8Value> thrower = eval(context, "(function thrower() { throw new Error('x'); })");
    c.equal(thrower->GetFunctionName().ToString(), "thrower", "name");
    c.equal(eval(context, "(function () {})")->GetFunctionName().ToString(), "", "anonymous name");
    // The exception does not reach this caller: the call returns null and the function value keeps
    // the exception until ClearException, so the checks below must read it before clearing.
    CefRefPtr<CefV8Value> r = thrower->ExecuteFunctionWithContext(context, nullptr, {});
    c.expect(r == nullptr && thrower->HasException(), "throw", "null and HasException");
    c.equal(thrower->HasException() ? thrower->GetException()->GetMessage().ToString() : "", "Uncaught Error: x",
            "exception message");
    c.expect(thrower->ClearException() && !thrower->HasException(), "clear", "cleared");
    CefRefPtr<CefV8Value> args = eval(context, "(function (a, b) { return a + b; })");
    // No context is passed, so this call relies on the one already entered. The result "2x" also
    // proves the argument order; swapped, it would be "x2".
    CefRefPtr<CefV8Value> sum = args->ExecuteFunction(nullptr, {CefV8Value::CreateInt(2), CefV8Value::CreateString("x")});
    c.equal(sum ? sum->GetStringValue().ToString() : "<null>", "2x", "arguments");
}

void checkThreads(CefRefPtr<CefV8Context> context, Checker c) {
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr);
    bool offThread = true;
    // The thread works on this function's locals by reference. The join below keeps them alive
    // long enough and makes its write to offThread visible without a lock.
    std::thread t([&] {
        offThread = CefV8Value::CreateInt(1) == nullptr && CefV8Value::CreateObject(nullptr) == nullptr &&
                    CefV8Context::GetCurrentContext() == nullptr && !object->IsValid() && !object->IsObject() &&
                    !context->IsValid();
        object = nullptr;  // the last reference goes here
    });
    t.join();
    c.expect(offThread, "off the renderer thread", "null, false, invalid");
    // The handle freed off-thread is reused on the renderer thread.
    for (int i = 0; i < 3; ++i) c.expect(CefV8Value::CreateObject(nullptr)->IsObject(), "after release", "usable");
}

}  // namespace

// A new group needs only a row here and a function with the same two parameters. Rows run in
// order, each finishing before its done line is emitted.
void runScriptChecks(CefRefPtr<CefV8Context> context, const Emit& emit) {
    struct Group {
        const char* name;
        void (*run)(CefRefPtr<CefV8Context>, Checker);
    } groups[] = {{"types", checkTypes},
                  {"objects", checkObjects},
                  {"arrays", checkArrays},
                  {"functions", checkFunctions},
                  {"threads", checkThreads}};
    for (const Group& g : groups) {
        g.run(context, Checker{g.name, emit});
        emit(std::string("check ") + g.name + " done");
    }
}
