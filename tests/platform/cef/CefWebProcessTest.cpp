// The renderer role in WebKit's web process, with the browser's half of its pages: the page's
// natives are there before its first script runs, contexts follow the documents, uncaught
// exceptions (of anything thrown) and console lines are reported, child frames come and go with
// their contexts, and process messages keep their order both ways.
#include <gtest/gtest.h>

#include "support/BuildPaths.h"
#include "support/ChildProcessRun.h"

namespace {

// Where the build put what these tests use.
const std::string kCefWebProcessApp = Vorlyn::Fixture::buildPath(CEF_WEB_PROCESS_APP_IN_BUILD);

TEST(CefWebProcess, PagesGetTheirContextsNativesAndMessagesInOrder) {
    AppRun run = runTestApp({}, kCefWebProcessApp, true);
    ASSERT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(run.exitCode, 0) << run.text();
    EXPECT_EQ(run.count("", {"refused"}), 0) << run.text();

    // CefExecuteProcess runs the role's start-up calls and returns.
    expectOrder(run, {"R: command-line type=renderer", "R: thread-created on-renderer=1 extra=from the browser",
                      "R: webkit-initialized", "R: execute-process returned 0", "R: browser-created id=1 main=7",
                      "R: early message"});

    // A native called synchronously by the document's first script, before any paint; an
    // exception text set by a handler is an Error the page catches; a native may wait for the
    // browser's answer to an ask, as a request about to leave does.
    expectOrder(run, {"R: context-created main id=7 url=https://page.tarsek.test/one current=1", "R: report add=5",
                      "R: report caught true the native said no", "R: report caught add takes two integers",
                      "R: report echo=ping answered", "B: report one-loaded"});
    EXPECT_EQ(run.count("R: report fail did not throw"), 0) << run.text();

    // An uncaught exception, twelve calls deep, with where it was thrown (JavaScriptCore's column is
    // where the thrown expression ends), and the innermost ten frames of its stack.
    EXPECT_EQ(run.count("R: uncaught Uncaught Error: thrown deep", {"line=8", "column=61", "frames=10", "main=1"}), 1)
        << run.text();
    EXPECT_EQ(run.count("B: console first document done", {"browser=1"}), 1) << run.text();
    // A huge console line reaches the browser cut, and never between the halves of a pair.
    EXPECT_EQ(run.count("B: console units=65535", {"browser=1"}), 1) << run.text();

    // Numbered messages from several threads arrive in their order, both ways.
    EXPECT_EQ(run.count("B: order ok received=1000"), 1) << run.text();
    EXPECT_EQ(run.count("R: order ok received=1000"), 1) << run.text();
    EXPECT_EQ(run.count("", {"order broken"}), 0) << run.text();

    // The second document's context comes after the first one's release, which already names the
    // new URL; values kept from the first fail quietly.
    expectOrder(run, {"R: context-released main id=7 url=https://page.tarsek.test/two valid=1",
                      "R: context-created main id=7 url=https://page.tarsek.test/two",
                      "R: kept valid=0 function-valid=0 get=null call=null set=0", "R: report two add=42"});
    // A child frame: its own id above 2^40, the main frame its parent, announced to the browser.
    EXPECT_EQ(run.count("R: context-created child", {"parent=7 name=kid"}), 1) << run.text();
    EXPECT_EQ(run.count("B: frame-created", {"parent=7 name=kid"}), 1) << run.text();
    EXPECT_EQ(run.count("R: report child add=2"), 1) << run.text();
    // A storm of child frames made and removed: each got its context, and each removal released it
    // and reached the browser.
    EXPECT_EQ(run.count("R: context-created child", {"parent=7", "url=about:srcdoc"}), 101) << run.text();
    EXPECT_EQ(run.count("B: frames created=101 removed=100"), 1) << run.text();
    EXPECT_EQ(run.count("R: context-released child", {"valid=1"}), 101) << run.text();
    // Thrown values that are no Error are reported as well, even one whose text cannot be read.
    EXPECT_EQ(run.count("R: uncaught Uncaught null", {"line=5", "column=29", "frames=0"}), 1) << run.text();
    EXPECT_EQ(run.count("R: uncaught Uncaught ", {"line=6", "frames=0"}), 1) << run.text();

    // The browser goes: the role ends, then the program, then the process.
    expectOrder(run, {"B: frames created=101 removed=100", "R: browser-destroyed id=1", "R: end on-renderer=1",
                      "B: web process ended"});
    EXPECT_EQ(run.count("B: send after close=0"), 1) << run.text();
}

TEST(CefWebProcess, ABrowserGoneBeforeItAnsweredLeavesNothingWaiting) {
    {
        SCOPED_TRACE("gone at the page's attach");
        AppRun run = runTestApp({"close-at-attach"}, kCefWebProcessApp, true);
        ASSERT_FALSE(run.timedOut) << run.text();
        EXPECT_EQ(run.exitCode, 0) << run.text();
        expectOrder(run, {"R: execute-process returned 0", "B: closing at attach", "R: end on-renderer=1",
                          "B: web process ended"});
        EXPECT_EQ(run.count("R: browser-created"), 0) << run.text();
        EXPECT_EQ(run.count("R: context-created"), 0) << run.text();
    }
    {
        SCOPED_TRACE("gone while the page waits for an answer");
        AppRun run = runTestApp({"close-at-ask"}, kCefWebProcessApp, true);
        ASSERT_FALSE(run.timedOut) << run.text();
        EXPECT_EQ(run.exitCode, 0) << run.text();
        // The page's native gives up at once and the page sees its exception.
        expectOrder(run, {"R: report caught add takes two integers", "B: closing at ask",
                          "R: uncaught Uncaught Error: the browser did not answer", "R: browser-destroyed id=1",
                          "R: end on-renderer=1", "B: web process ended"});
    }
}

// WebKit ends its web process by returning from main when its own connection to the browser closes,
// which can come before the browser's last frames on the engine's channel were read: the role and
// the program still end in order, before any static destructor, a function's static made after the
// start (which the module reads as its browser goes) among them.
TEST(CefWebProcess, AWebProcessThatWebKitEndsEndsTheRoleAndTheProgramFirst) {
    AppRun run = runTestApp({"webkit-ends"}, kCefWebProcessApp, true);
    ASSERT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(run.exitCode, 0) << run.text();
    expectOrder(run, {"R: report ready", "R: browser-destroyed id=1", "R: end on-renderer=1", "B: web process ended"});
}

// A page that allocates little grows the script heap too little for it to collect on its own: each
// document's natives, and the document they keep, would stay until it did. Once the page has loaded
// eight times, only the last document's four natives are left.
TEST(CefWebProcess, AReplacedDocumentsObjectsAreCollected) {
    AppRun run = runTestApp({"reloads"}, kCefWebProcessApp, true);
    ASSERT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(run.exitCode, 0) << run.text();
    EXPECT_EQ(run.count("B: report reloaded"), 8) << run.text();
    EXPECT_EQ(run.count("B: report uncollected=4"), 1) << run.text();
    expectOrder(run, {"B: reloads done", "B: web process ended"});
}

TEST(CefWebProcess, AWebProcessWhoseBrowserWentEndsEvenWithItsPageBlockingItsThread) {
    AppRun run = runTestApp({"orphan"}, kCefWebProcessApp, true);
    ASSERT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(run.exitCode, 0) << run.text();
    expectOrder(run, {"R: report blocking", "B: closing while the page blocks",
                      "web process: the browser has gone and this process did not end; ending it",
                      "B: web process ended"});
    EXPECT_EQ(run.count("R: end"), 0) << run.text();
}

}  // namespace
