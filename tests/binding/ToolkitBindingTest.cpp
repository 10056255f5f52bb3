// Toolkit objects bound into a script context of this process: what the page sees of a module, how
// its calls pick an overload and what a failing call gives and logs, and how page functions follow
// a signal (registrations, receivers, emissions that change them, throwing callbacks, emissions
// from another thread, argument types, the end of the context).
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QThread>

#include <string>
#include <thread>

#include "Util/TempHomeAndLogLines.h"
#include "app/QtLoopManager.h"
#include "binding/ModuleBinder.h"
#include "support/ToolkitModuleProbes.h"
#include "platform/cef/testing/cef_test_hooks.h"

using namespace Vorlyn;
using Probe::ProbeModule;

namespace {

// Each test starts with a new context and a new ProbeModule, which the page sees as the global m.
// Tests drive both ends: run() plays the page, while calls and emissions on m_module play the
// program.
class ToolkitBinding : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = CefTestCreateScriptContext();
        ASSERT_TRUE(m_context);
        m_module = new ProbeModule;
        bind(m_context);
    }
    // This runs even when SetUp failed, hence the check for a context. The context goes first,
    // since what the page held can be collected only once it is released; the fixture still holds
    // the module at that point.
    void TearDown() override {
        if (m_context)
            CefTestReleaseScriptContext(m_context);
        CefTestFreeCollectedObjects();
    }

    // The module as the global "m" of `context`.
    void bind(CefRefPtr<CefV8Context> context) {
        CefRefPtr<CefV8Value> object = m_module->createJSObject(nullptr, nullptr, context);
        // A failure here ends only bind(), not the test that called it.
        ASSERT_TRUE(object);
        // Setting m again replaces the earlier object, so a test may change the module and bind it
        // once more.
        context->GetGlobal()->SetValue("m", object, V8_PROPERTY_ATTRIBUTE_NONE);
    }

    // The value of `code` as text; "threw: ..." when it throws.
    std::string run(const std::string& code) {
        CefRefPtr<CefV8Value> value;
        CefRefPtr<CefV8Exception> exception;
        // A throw becomes ordinary text, so a test that expects "undefined" also proves that the
        // page's call did not throw.
        if (!m_context->Eval(code, value, exception))
            return "threw: " + (exception ? exception->GetMessage().ToString() : std::string());
        if (!value || value->IsUndefined())
            return "undefined";
        if (value->IsString())
            return value->GetStringValue().ToString();
        // Anything else goes through the page's own String function, so it reads as a script would
        // print it: 7 gives "7", and the list from m.names() gives "a,b".
        CefRefPtr<CefV8Value> text;
        m_context->Eval("String", text, exception);
        return text->ExecuteFunction(nullptr, {value})->GetStringValue().ToString();
    }

    CefRefPtr<CefV8Context> m_context;
    CefRefPtr<ProbeModule> m_module;
};

TEST_F(ToolkitBinding, ShowsOnlyTheModulesOwnMembersAndNamedChildren) {
    // The module, as their parent, owns these objects, so nothing here deletes them. The named
    // object below the unnamed one shows that a name is not lifted past a parent without one.
    QObject* child = new QObject(m_module.get());
    child->setObjectName(QStringLiteral("child"));
    QObject* unnamed = new QObject(m_module.get());
    QObject* belowUnnamed = new QObject(unnamed);
    belowUnnamed->setObjectName(QStringLiteral("belowUnnamed"));
    // The object bound in SetUp was made before these children existed, so a new one is needed for
    // m.child to appear.
    bind(m_context);

    // The names are sorted, so the order in which the binder adds members does not matter. link is
    // among them although reading it gives undefined, as the next test shows.
    EXPECT_EQ(run("Object.keys(m).sort().join()"),
              "appendMenuItem,changed,child,count,eleven,event,home,link,load,logInfo,moved,names,pad,picked,"
              "positions,setWidth,sizes,takeList,takeVariant,title");
    // typeof gives "undefined" for a missing member instead of throwing, so one script can probe
    // them all.
    EXPECT_EQ(run("[typeof m.objectName, typeof m.inherited, typeof m.inheritedSlot, typeof m.protectedSlot,"
                  " typeof m.privateSlot, typeof m.belowUnnamed].join()"),
              "undefined,undefined,undefined,undefined,undefined,undefined");
    EXPECT_EQ(run("[typeof m.changed, typeof m.changed.connect, typeof m.child, typeof m.pad].join()"),
              "object,function,object,function");
    // A plain toolkit object (a placeholder child) offers the page nothing of the toolkit's own:
    // its deleteLater would delete a native object under the program's feet.
    EXPECT_EQ(run("Object.getOwnPropertyNames(m.child).join()"), "");
    // The check above sees only the object's own properties; reading each name also finds what it
    // might inherit from a prototype.
    for (const char* member : {"deleteLater", "destroyed", "objectNameChanged", "objectName"})
        EXPECT_EQ(run(std::string("typeof m.child.") + member), "undefined") << member;

    // The braces matter: with QString() in their place, the line would declare a function instead
    // of a module.
    ProbeModule unnamedModule(QString{});
    EXPECT_FALSE(unnamedModule.createJSObject(nullptr, nullptr, m_context));
}

TEST_F(ToolkitBinding, ReadsAndWritesPropertiesWithoutEverThrowing) {
    Fixture::LineCatcher log;
    EXPECT_EQ(run("m.title"), "first");
    EXPECT_EQ(run("m.title = 'second'; m.title"), "second");
    // Read from the program's side as well, to show that the write reached the module and did not
    // merely stay on the script object.
    EXPECT_EQ(m_module->title(), "second");
    // Outside strict mode a write to a read-only property is ignored without a word, so count
    // stays 7.
    EXPECT_EQ(run("m.count = 9; m.count"), "7");
    EXPECT_EQ(run("(function () { 'use strict'; m.title = 'third'; return m.title; })()"), "third");
    // A strict page is told by the language itself that the property is read-only.
    EXPECT_EQ(run("(function () { 'use strict'; try { m.count = 9; } catch (e) { return e.name + ' ' + m.count; } })()"),
              "TypeError 7");
    // The property exists, but its value has no script form: the read yields undefined and leaves
    // the conversion's event in the log.
    EXPECT_EQ(run("typeof m.link"), "undefined");
    EXPECT_TRUE(log.any(" : UnsupportedQtToV8Conversion : ")) << log.lines.join("\n").toStdString();
    EXPECT_FALSE(log.any(" E ") && !log.any("UnsupportedQtToV8Conversion")) << log.lines.join("\n").toStdString();
}

// Each call is checked three ways: by its result, by what the module noted, and by the log. pad
// shows the handling of arguments: left out, the width defaults to 3 ("x.."), and the string '2'
// is turned into the number 2 ("x."). 'wide' cannot be turned into an int, so setWidth is not
// called. A mismatch logs the types the page passed, as in load(QString,uint), while a failed
// coercion logs the method's own, as in setWidth(int).
TEST_F(ToolkitBinding, PicksTheOverloadThatFitsBestOrLogsAndYieldsUndefined) {
    struct Case {
        const char* call;
        const char* result;
        const char* called;  // what the module noted, "" for nothing
        const char* event;   // the ERROR event and its signature, "" for none
    } cases[] = {
        {"m.appendMenuItem('a', 1, 'b')", "undefined", "appendMenuItem(QString,int,QString)", ""},
        {"m.appendMenuItem('a', 'b', 1)", "undefined", "appendMenuItem(QString,QString,int)", ""},
        {"m.logInfo('x')", "undefined", "logInfo(QString)", ""},
        {"m.logInfo({a: 1})", "undefined", "logInfo(QVariantMap)", ""},
        {"m.pad('x')", "x..", "pad(QString,int)", ""},
        {"m.pad('x', 5)", "x....", "pad(QString,int)", ""},
        {"m.pad('x', '2')", "x.", "pad(QString,int)", ""},
        {"m.takeList(['a', 'b'])", "undefined", "takeList(QStringList) a|b", ""},
        {"m.names()", "a,b", "names()", ""},
        {"var f = m.names; f()", "a,b", "names()", ""},
        {"m.setWidth(-4)", "undefined", "setWidth(int) -4", ""},
        {"JSON.stringify(m.positions())", "[-1,150]", "positions()", ""},
        {"m.home()", "undefined", "home()", "UnsupportedQtToV8Conversion"},
        {"m.takeVariant(1)", "undefined", "", "nativeFunctionAgumentTypeMismatch : signature=takeVariant(uint)"},
        {"m.logInfo(null)", "undefined", "", "nativeFunctionAgumentTypeMismatch : signature=logInfo(InvalidType)"},
        {"m.logInfo(undefined)", "undefined", "", "nativeFunctionAgumentTypeMismatch : signature=logInfo(InvalidType)"},
        {"m.logInfo(function () {})", "undefined", "", "nativeFunctionAgumentTypeMismatch : signature=logInfo(InvalidType)"},
        {"m.logInfo()", "undefined", "", "nativeFunctionAgumentTypeMismatch : signature=logInfo()"},
        {"m.logInfo('a', 'b')", "undefined", "", "nativeFunctionAgumentTypeMismatch : signature=logInfo(QString,QString)"},
        {"m.load('a', 5)", "undefined", "", "nativeFunctionAgumentTypeMismatch : signature=load(QString,uint)"},
        {"m.setWidth('wide')", "undefined", "", "nativeFunctionAgumentCoercionFailed : signature=setWidth(int)"},
        {"m.eleven(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11)", "undefined", "",
         "invokeMethodFailed : signature=eleven(int,int,int,int,int,int,int,int,int,int,int)"},
    };
    for (const Case& c : cases) {
        // The module is shared by all rows, so notes of the previous call must go first.
        m_module->calls.clear();
        Fixture::LineCatcher log;
        EXPECT_EQ(run(c.call), c.result) << c.call;
        // Notes are joined line by line, so a second overload called by mistake would show up as
        // an extra line.
        EXPECT_EQ(m_module->calls.join(QLatin1Char('\n')).toStdString(), c.called) << c.call;
        const QString event = c.event;
        // An argument the page cannot pass is logged by the conversion too; the call's own event is one.
        const bool bindersEvent = !event.isEmpty() && !event.startsWith(QStringLiteral("Unsupported"));
        // Counts only the binder's own error lines. For m.home() none is expected: the method ran,
        // and its event comes from converting the result.
        EXPECT_EQ(log.lines.filter(QStringLiteral(" E NativeQtApiObject : ")).size(), bindersEvent ? 1 : 0)
            << c.call << "\n" << log.lines.join("\n").toStdString();
        // A call that succeeds must leave no line of any level.
        EXPECT_EQ(log.lines.isEmpty(), event.isEmpty()) << c.call << "\n" << log.lines.join("\n").toStdString();
        // "name : signature=text": the event and the signature it carries.
        const QStringList parts = event.split(QStringLiteral(" : "));
        if (!event.isEmpty()) {
            EXPECT_TRUE(log.any(" : " + parts[0] + " : ")) << c.call << "\n" << log.lines.join("\n").toStdString();
        }
        if (parts.size() > 1) {
            // The table writes signature=text but the log writes signature = text. The space added
            // at the end makes the signature match up to its closing bracket. The part is copied
            // first because replace() changes the string it is called on.
            EXPECT_TRUE(log.any(QString(parts[1]).replace(QLatin1Char('='), QStringLiteral(" = ")) + " ")) << c.call;
        }
    }
}

// Each case registers page functions on m.changed, then the module emits changed(1) and
// changed(2); `out` is what the callbacks recorded, `results` what the page's calls gave.
TEST_F(ToolkitBinding, SignalsCallTheFunctionsRegisteredWhenTheEmissionStarted) {
    struct Case {
        const char* what;
        const char* setup;
        const char* out;
        const char* results;
        // This counts native connections, not page functions: f registered twice is called twice
        // but leaves 1, which drops to 0 only when the last registration is removed.
        int listeners;      // connections left on the signal
        const char* event;  // a WARNING or ERROR event logged, "" for none
    } cases[] = {
        {"the same function twice", "r.push(m.changed.connect(f), m.changed.connect(f))", "f1,f1,f2,f2", "true,true", 1,
         ""},
        {"one of two registrations of f removed", "m.changed.connect(f); m.changed.connect(f); r.push(m.changed.disconnect(f))",
         "f1,f2", "true", 1, ""},
        {"both removed", "m.changed.connect(f); m.changed.connect(f); r.push(m.changed.disconnect(f), m.changed.disconnect(f))",
         "", "true,true", 0, ""},
        {"disconnect without connect", "r.push(m.changed.disconnect(f))", "", "false", 0, "disconnectUnknownFunction"},
        {"a receiver is part of the registration",
         "m.changed.connect(o, f); r.push(m.changed.disconnect(f), m.changed.disconnect(o, f))", "", "false,true", 0,
         "disconnectUnknownFunction"},
        {"no receiver never matches one", "m.changed.connect(f); r.push(m.changed.disconnect(o, f))", "f1,f2", "false", 1,
         "disconnectUnknownFunction"},
        {"this is the receiver or the global object", "m.changed.connect(o, who); m.changed.connect(who)",
         "o1,global1,o2,global2", "", 1, ""},
        {"disconnect() removes them all", "m.changed.connect(f); m.changed.connect(o, f); r.push(m.changed.disconnect())",
         "", "undefined", 0, ""},
        {"connect with a number", "r.push(m.changed.connect(1))", "", "undefined", 0, "nativeFunctionAgumentMismatch"},
        {"connect with function and object swapped", "r.push(m.changed.connect(f, o))", "", "undefined", 0,
         "nativeFunctionAgumentMismatch"},
        {"disconnect with three arguments", "m.changed.connect(f); r.push(m.changed.disconnect(o, f, f))", "f1,f2",
         "undefined", 1, "nativeFunctionAgumentMismatch"},
        {"a callback that swaps itself for another",
         "m.changed.connect(function self(v) { out.push('s' + v); m.changed.disconnect(self); m.changed.connect(f); })",
         "s1,f2", "", 1, ""},
        {"a throwing callback before another", "m.changed.connect(function () { throw new Error('boom'); }); m.changed.connect(f)",
         "f1,f2", "", 1, "nativeSignalCallBackException"},
    };
    for (const Case& c : cases) {
        // Clears the previous row's registrations and declares everything anew. At the top level
        // of a script `this` is the global object, which `who` needs for comparison.
        run("m.changed.disconnect(); var out = [], r = [], o = {name: 'o'}, global = this;"
            "function f(v) { out.push('f' + v); }"
            "function who(v) { out.push((this === o ? 'o' : this === global ? 'global' : 'other') + v); }");
        // Caught only from here on, so nothing the clean-up above may log counts against the row.
        Fixture::LineCatcher log;
        run(c.setup);
        // Two emissions are needed to see changes made during the first. The callback that swaps
        // itself for f records s1; f, registered while changed(1) was under way, is first called
        // for changed(2), which gives s1,f2.
        emit m_module->changed(1);
        emit m_module->changed(2);
        EXPECT_EQ(run("out.join()"), c.out) << c.what;
        // map(String) is needed because join() alone writes undefined as an empty text, which
        // would hide the calls that yield undefined.
        EXPECT_EQ(run("r.map(String).join()"), c.results) << c.what;
        EXPECT_EQ(m_module->changedListeners(), c.listeners) << c.what;
        const QString event = c.event;
        // Only warnings and errors are looked at here, so lines of other levels do not fail a row.
        const QStringList problems = log.lines.filter(QRegularExpression(" [WE] "));
        EXPECT_EQ(problems.isEmpty(), event.isEmpty()) << c.what << "\n" << log.lines.join("\n").toStdString();
        if (!event.isEmpty()) {
            EXPECT_TRUE(log.any(" : " + event + " : ")) << c.what << "\n" << log.lines.join("\n").toStdString();
        }
    }
    // The table checks only the event's name; this checks that the exception's message is logged
    // too. The last row's registrations are still in place, so its throwing callback runs for
    // changed(3) as well.
    Fixture::LineCatcher log;
    run("m.changed.connect(function () { throw new Error('boom'); })");
    emit m_module->changed(3);
    EXPECT_TRUE(log.any("Message> ") && log.any("boom")) << log.lines.join("\n").toStdString();
}

// Callbacks write down what they get, and all of it is compared at once in the order of emission.
// moved carries a QPoint, which has no script form: its callback must not run at all, not even
// with an argument missing.
TEST_F(ToolkitBinding, SignalArgumentsArriveWholeOrTheEmissionIsDropped) {
    run("var out = [];"
        "m.event.connect(function (name, data) { out.push(name + ':' + JSON.stringify(data)); });"
        "m.sizes.connect(function (bytes, count, list, url) {"
        "  out.push([bytes, count, JSON.stringify(list), url].join(' ')); });"
        "m.moved.connect(function () { out.push('moved'); });"
        "m.picked.connect(function () { out.push('picked ' + Array.prototype.join.call(arguments, ' ')); });");
    // Inserted as b, a but expected as a, b, because the map is ordered by key.
    QVariantMap data;
    data.insert(QStringLiteral("b"), 2);
    data.insert(QStringLiteral("a"), QStringLiteral("x"));
    emit m_module->event(QStringLiteral("play"), data);
    // Both numbers are beyond a signed 32-bit int: 3 * 2^30 is 3221225472 and 2^31 is 2147483648.
    // The address arrives as its text here, although the converter alone gives no value for a
    // QUrl.
    emit m_module->sizes(qint64(3) << 30, ulong(1) << 31, QVariantList{1, QStringLiteral("y")},
                         QUrl(QStringLiteral("https://www.tarsek.com/a?b=c")));
    // The callback reads `arguments`, not named parameters, so it records exactly what was passed:
    // the expected text holds "second" and not the 2.
    emit m_module->picked(QStringLiteral("second"), 2);
    Fixture::LineCatcher log;
    emit m_module->moved(QPoint(1, 2));
    EXPECT_EQ(run("out.join('\\n')"),
              "play:{\"a\":\"x\",\"b\":2}\n"
              "3221225472 2147483648 [1,\"y\"] https://www.tarsek.com/a?b=c\n"
              "picked second");
    // This event begins with a small u, unlike the converter's UnsupportedQtToV8Conversion, and
    // names the type that stopped the emission.
    EXPECT_TRUE(log.any(" : unsupportedQtToV8Conversion : ") && log.any("type = QPoint")) << log.lines.join("\n").toStdString();
}

TEST_F(ToolkitBinding, AnEmissionOnAnotherThreadReachesThePageOnlyThroughTheToolkitPump) {
    run("var out = []; m.changed.connect(function (v) { out.push(v); });");
    std::thread worker([this] { emit m_module->changed(5); });
    // Joined before the first check, so the emission is certainly over and an empty `out` means
    // that it is waiting, not that it has yet to happen.
    worker.join();
    EXPECT_EQ(run("out.join()"), "");
    CefRefPtr<QtLoopTask> pump = new QtLoopTask(TID_RENDERER);
    // One run of the pump on the test's thread delivers the waiting emission, and the page
    // function runs inside this call.
    pump->Execute();
    EXPECT_EQ(run("out.join()"), "5");
}

TEST_F(ToolkitBinding, AReleasedContextLetsGoOfItsRegistrations) {
    CefRefPtr<CefV8Context> second = CefTestCreateScriptContext();
    ASSERT_TRUE(second);
    bind(second);
    CefRefPtr<CefV8Value> value;
    CefRefPtr<CefV8Exception> exception;
    // Evaluated directly, since run() works in the fixture's first context. The two functions
    // share one connection, so the count below is 1.
    ASSERT_TRUE(second->Eval("m.changed.connect(function () {}); m.changed.connect(function () {})", value, exception));
    EXPECT_EQ(m_module->changedListeners(), 1);
    CefTestReleaseScriptContext(second);
    // Releasing the context is followed by freeing what was collected, in the same order as in
    // TearDown; the count is read only after both steps. The module itself lives on, so a
    // connection left behind would still be counted.
    CefTestFreeCollectedObjects();
    EXPECT_EQ(m_module->changedListeners(), 0);
}

}  // namespace
