// An engine program's module in WebKit's web process: WebKit loads it from the program's own
// folder, it connects to the browser half with the token it was handed, runs the program's start on
// TID_RENDERER (whose tasks then run on WebKit's loop) with the command line and extra info the
// browser chose, attaches its page, and ends through the program's end once the browser has gone.
#include <gtest/gtest.h>

#include "support/BuildPaths.h"
#include "support/ChildProcessRun.h"

namespace {

TEST(CefExtension, WebKitLoadsTheProgramsModuleWhichConnectsAndEndsWithTheBrowser) {
    AppRun run = runTestApp({}, Vorlyn::Fixture::buildPath(CEF_EXTENSION_APP_IN_BUILD), true);
    ASSERT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(run.exitCode, 0) << run.text();
    EXPECT_EQ(run.count("B: connected", {"exe=WebKitWebProcess"}), 1) << run.text();
    EXPECT_EQ(run.count("R: start", {"on-renderer=1 extra=from the browser argc=3 --type=renderer --test-switch=kept"}), 1)
        << run.text();
    // The command line outlives the start, which returned before the task ran.
    EXPECT_EQ(run.count("R: task ran", {"argv still --type=renderer --test-switch=kept"}), 1) << run.text();
    EXPECT_EQ(run.count("R: end", {"on-renderer=1"}), 1) << run.text();
    expectOrder(run, {"R: start", "R: task ran", "R: end", "B: web process ended"});
    expectOrder(run, {"R: start", "B: page attached", "R: end"});
    expectOrder(run, {"B: connected", "B: page attached"});
    EXPECT_EQ(run.count("", {"refused"}), 0) << run.text();
}

}  // namespace
