// The page's script side in WebKit's web process, through the script test application's scenarios:
// values and their conformance tables, the native-function and accessor contracts, contexts across
// a navigation and a child frame, uncaught exceptions, and the page environment.
#include <gtest/gtest.h>

#include "support/BuildPaths.h"
#include "support/ChildProcessRun.h"

namespace {

AppRun runScenario(const std::string& scenario) {
    AppRun run = runTestApp({scenario}, Vorlyn::Fixture::buildPath(CEF_SCRIPT_APP_IN_BUILD));
    EXPECT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(run.exitCode, 0) << run.text();
    EXPECT_TRUE(run.has("B:end")) << run.text();
    EXPECT_EQ(run.find("R:check-fail"), -1) << run.text();
    return run;
}

TEST(CefScript, ValuesHandlersAndAccessorsBehaveAsThePageAndTheClientExpect) {
    AppRun run = runScenario("script");
    const std::string host = run.field("B:servers", "base");
    for (const char* group : {"types", "objects", "arrays", "functions", "threads"})
        EXPECT_TRUE(run.has(std::string("R:check ") + group + " done")) << group << "\n" << run.text();
    expectOrder(run, {
                         "R:context-created " + host + "/script main=1 parent=- name= current=1",
                         // The four rows of the handler contract, seen from script.
                         "R:page contract threw:true:bad call number:42 undefined:undefined undefined:undefined",
                         // A native function's exception text reaches the page unit for unit.
                         "R:page exact \"bad\\u0000call\":true \"\\ud800x\":true \"\\u0000\xF0\x9F\x8E\xB5\":true",
                         "R:page add 5 name=add",
                         // A handler calls back into script; its context is current meanwhile.
                         "R:page reenter 42 current=frame",
                         // The read-only accessor never reaches Set.
                         "R:accessor-set ok 5",
                         "R:accessor-set refuse 7",
                         "R:page accessors ok=5 refuse=undefined boom=\"boom\\u0000get\" ro=1",
                         "R:check threads done",
                         // A native callback on a timer, with the global object as `this`.
                         "R:page later called global-this=true",
                         "R:context-released " + host + "/script main=1",
                         "R:browser-destroyed",
                     });
    EXPECT_EQ(run.count("R:accessor-set ro"), 0);
    EXPECT_EQ(run.find("R:nesting broken"), -1);
    // A function called from native code that throws is reported as uncaught too (only to the
    // render process handler: WebKit's console never saw it).
    EXPECT_GE(run.find("R:uncaught Uncaught Error: x "), 0) << run.text();
}

TEST(CefScript, UncaughtExceptionsReachTheHandlerAndTheConsoleWithTheirPlace) {
    AppRun run = runScenario("errors");
    const std::string page = run.field("B:servers", "base") + "/errors";
    const std::string src = run.field("B:servers", "base") + "/thrower.js";
    // JavaScriptCore places an error where its throw ends (one column wide) and keeps no source
    // line; WebKit's console line is the error's own text.
    struct Case {
        std::string uncaught;  // the renderer's line
        std::string console;   // its mirror in the browser
    } cases[] = {
        {"R:uncaught Uncaught TypeError: from src res=" + src + " line=3 col=33-34 src=[] frames=2 thrower@" + src +
             ":3 @" + src + ":5",
         "B:console TypeError: from src source=" + src + " line=3"},
        {"R:uncaught Uncaught Error: deep res=" + page + " line=5 col=38-39 src=[] frames=10 deep@" + page + ":5 deep@" +
             page + ":6",
         "B:console Error: deep source=" + page + " line=5"},
        // Not an error object: the place of its throw, but no trace.
        {"R:uncaught Uncaught 42 res=" + page + " line=15 col=10-11 src=[] frames=0",
         "B:console 42 source=" + page + " line=15"},
        {"R:uncaught Uncaught Error: from timer res=" + page + " line=8 col=67-68 src=[] frames=1 timerCallback@" + page +
             ":8",
         "B:console Error: from timer source=" + page + " line=8"},
        // A handler's exception text that no script catches.
        {"R:uncaught Uncaught Error: bad call res=" + page + " line=9",
         "B:console Error: bad call source=" + page + " line=9"},
    };
    for (const Case& c : cases) {
        EXPECT_GE(run.find(c.uncaught), 0) << c.uncaught << "\n" << run.text();
        EXPECT_GE(run.find(c.console), 0) << c.console << "\n" << run.text();
    }
    EXPECT_TRUE(run.has("B:console logged 42 source=" + page + " line=11")) << run.text();
    // The src script ran before the inline one, and the page went on after each throw.
    expectOrder(run, {"R:uncaught Uncaught TypeError", "R:uncaught Uncaught Error: deep", "R:uncaught Uncaught 42",
                      "B:load-end 200 " + page});
}

// The "frames" scenario: a page with a named iframe; the child then navigates itself by script,
// then the main frame navigates away.
const AppRun& framesRun() {
    static AppRun run = runScenario("frames");
    return run;
}

TEST(CefScript, ContextsAreReleasedBeforeTheNextOneAndTheirValuesFailQuietly) {
    const AppRun& run = framesRun();
    const std::string host = run.field("B:servers", "base");
    expectOrder(run, {
                         "R:context-created " + host + "/frames main=1 parent=-",
                         "R:context-created " + host + "/child main=0 parent=" + host + "/frames name=kid",
                         // An object of the parent's context is refused by the child's.
                         "R:cross-context set=0",
                         // In a frame of its own the child's window is not the top one.
                         "R:page child top=false path=/child",
                         "B:load-end 200 " + host + "/frames",
                         // The child's own navigation: released with its new URL, the parent kept; its
                         // script still finds what the released document left.
                         "R:context-released " + host + "/child2 main=0 valid=1 sees=child",
                         "R:context-created " + host + "/child2 main=0 parent=" + host + "/frames name=kid",
                         "R:page child2 path=/child2",
                         // Child first, then the main frame, which already shows its next URL. The
                         // old page's documents are gone for good and lose their trees; a child's
                         // document replaced above may still be held by its parent's script, and kept
                         // its tree.
                         "R:context-released " + host + "/child2 main=0 valid=1 sees=child2 emptied",
                         "R:context-released " + host + "/second main=1 valid=1 sees=frames emptied",
                         "R:userdata-released",
                         "R:context-created " + host + "/second main=1",
                         "R:old-context valid=0 value-valid=0 get=null set=0 keys=0 enter=0 exit=0 global=null "
                         "userdata=null",
                         "R:page second",
                         "R:context-released " + host + "/second main=1 valid=1 sees=second",
                         "R:browser-destroyed",
                     });
}

TEST(CefScript, TheBrowserProcessSeesChildFramesTheirLoadsAndTheirOwnNavigations) {
    const AppRun& run = framesRun();
    const std::string host = run.field("B:servers", "base");
    const std::string child = " child-main=0 valid=1 parent-is-main=1 name=kid by-name=1 same-id=1 url=";
    struct Case {
        const char* what;
        std::string line;
    } cases[] = {
        {"the child frame by id and by name, with its parent and URL",
         "B:frames loaded count=2 ids=2 main=" + host + "/frames" + child + host + "/child"},
        // WebKit does not say which frame navigates: the handler is given the main frame.
        {"the iframe's load asks the render process handler", "R:before-navigation main=1 type=5 " + host + "/child"},
        {"load start of the child", "B:load-start main=0 " + host + "/child"},
        {"load end of the child", "B:load-end 200 " + host + "/child"},
        {"a navigation by script in the child asks the render process handler",
         "R:before-navigation main=1 type=5 " + host + "/child2"},
        {"and loads in the child", "B:load-start main=0 " + host + "/child2"},
        {"only the child's URL changed, the frame is the same",
         "B:frames child-navigated count=2 ids=2 main=" + host + "/frames" + child + host + "/child2"},
        {"the main frame's next document took the child away",
         "B:frames main-navigated count=1 ids=1 main=" + host + "/second old-child-valid=0 old-child-found=0"},
    };
    for (const Case& c : cases) EXPECT_TRUE(run.has(c.line)) << c.what << ": " << c.line << "\n" << run.text();
    // The main frame's load waits for its child's.
    expectOrder(run, {"B:load-start main=1 " + host + "/frames", "B:load-start main=0 " + host + "/child",
                      "B:load-end 200 " + host + "/child", "B:load-end 200 " + host + "/frames"});
    // The child's loads are never told as the main frame's.
    for (const std::string& wrong : {"B:load-start main=1 " + host + "/child", "B:load-start main=1 " + host + "/child2"})
        EXPECT_EQ(run.find(wrong), -1) << wrong;
}

TEST(CefScript, DocumentsFromStringsAndDataUrlsRunInTheirOwnContexts) {
    AppRun run = runScenario("documents");
    const std::string data = "data:text/html;charset=utf-16;base64,";
    expectOrder(run, {
                         "R:page child top=true",
                         // Released as the next document commits: the frame already shows its URL.
                         "R:context-released http://string.tarsek.com/page",
                         "R:context-created http://string.tarsek.com/page",
                         "R:page string http://string.tarsek.com/page",
                         "R:context-created " + data,
                         // UTF-16 without a byte order mark is little-endian.
                         "R:page utf16 \xC3\xA9\xE2\x9C\x93",
                     });
    // WebKit may tell the title after the load ended; it is the string document's all the same.
    expectOrder(run, {"B:load-end 200 http://string.tarsek.com/page", "B:load-end 200 " + data});
    expectOrder(run, {"B:title From string", "B:load-start main=1 " + data});
}

TEST(CefScript, AConsoleLineShowsEveryValueOfItsCallReadablyAndBounded) {
    AppRun run = runScenario("console");
    const std::string place = " source=" + run.field("B:servers", "base") + "/console line=";
    std::string sevens;
    for (int i = 0; i < 100; ++i) sevens += "7, ";
    struct Case {
        int line;
        std::string text;
    } cases[] = {
        {2, "h\xC3\xA9llo \xF0\x9F\x8E\xB5 42 {a: 1}"},
        {3, "[1, \"two\", null, undefined, true, -0, NaN, 10n, \"q\\\"uote\"]"},
        {4, "TypeError: bad Symbol(s) function named() 1970-01-01T00:00:00.000Z /re/g"},
        // Three levels deep at most; a value met again inside itself is not followed.
        {5, "{\"a b\": {c: {d: {\xE2\x80\xA6}}}, self: [Circular]}"},
        // An accessor is named, never called.
        {6, "{g: [getter], h: [empty, 2]}"},
        {7, "[" + sevens + "\xE2\x80\xA6 900 more]"},
        {9, ""},
        // What the page redefined is not what the line is made with.
        {10, "{q: \"r\"}"},
    };
    for (const Case& c : cases) {
        const std::string line = "B:console " + c.text + place + std::to_string(c.line);
        EXPECT_TRUE(run.has(line)) << line << "\n" << run.text();
    }
    // However long the values, the line is cut at 64 Ki units.
    EXPECT_TRUE(run.has("B:console-long units=65536" + place + "8")) << run.text();
    EXPECT_EQ(run.find("R:page getter ran"), -1) << run.text();
}

TEST(CefScript, ObjectsNativeCodeMadeAndDroppedAreFreedWhileThePageLives) {
    AppRun run = runScenario("garbage");
    EXPECT_TRUE(run.has("R:page freed while the page lives true")) << run.text();
}

TEST(CefScript, ThePageEnvironmentReachesTheBrowsersHandlers) {
    AppRun run = runScenario("env");
    const std::string host = run.field("B:servers", "base");
    const std::string hostAndPort = host.substr(std::string("http://").size());
    const std::string port = hostAndPort.substr(hostAndPort.find(':') + 1);
    // The page asks for no storage quota: WebKit has no quota request (OnQuotaRequest is never
    // called) and offers pages no navigator.webkitPersistentStorage to ask with. Nor does it ask
    // before unloading a page the user never met, so the before-unload dialog is the close
    // scenario's (CefProcess), where the browser's script counts as the user's.
    // The title and the console lines come their own ways, in no order with the load's events.
    EXPECT_TRUE(run.has("B:title Env page")) << run.text();
    EXPECT_GE(run.find("B:console Failed to load resource: the server responded with a status of 404 (Not Found) "
                       "source=" +
                       host + "/missing.js line=0"),
              0)
        << run.text();
    expectOrder(run, {
                         "B:load-end 200 " + host + "/env",
                         "B:jsdialog type=0 hello default= origin=" + host + "/env lang=en_US",
                         "B:jsdialog type=1 sure? default=",
                         "B:jsdialog type=2 name? default=def",
                         "B:popup " + host + "/win target=",
                         "B:popup " + host + "/popped target=_blank",
                         "B:before-close",
                     });
    expectOrder(run, {
                         // A deferred script runs once the document is parsed, as a browser runs it.
                         "R:page order inline1:loading src-a inline2 defer-d:interactive dcl:interactive load:complete",
                         // Delays are 32-bit integers as in browsers: Infinity, 1e300 and NaN are 0.
                         "R:page timers fast12 fast2 infinite huge nan slow! ticks=3",
                         "R:page dialogs confirm=true prompt=typed",
                         // The client cancels every popup, so the page gets no window.
                         "R:page open null",
                         "R:page location http:|" + hostAndPort + "|127.0.0.1|" + port +
                             "|/env|| title=Env page ua=ScriptAgent/1.0 lang=en-US",
                         "R:context-released " + host + "/env",
                     });
    // Each dialog waits for its answer; the timers ran before the first of them.
    expectOrder(run, {"R:page timers", "B:jsdialog type=0", "B:jsdialog type=2", "R:page dialogs"});
    // WebKit does not tell window.open's target name ("w1"); a link's it does.
    EXPECT_TRUE(run.has("B:popup " + host + "/win target=")) << run.text();
    EXPECT_EQ(run.find("R:page cancelled"), -1);
    EXPECT_EQ(run.find("R:uncaught"), -1) << run.text();
}

}  // namespace
