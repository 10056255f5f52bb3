// The two-process engine, run through the test application's scenarios: start-up order, process
// messages, browser life, loads, renderer crashes and the client handlers.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <cstdlib>

#include <string>

#include "support/BuildPaths.h"
#include "support/ChildProcessRun.h"

namespace {

// Where the build put what these tests use.
const std::string kCefTestApp = Vorlyn::Fixture::buildPath(CEF_TEST_APP_IN_BUILD);

// A scenario's name as a test's: without its dashes.
std::string testName(const std::string& scenario) {
    std::string name;
    for (char ch : scenario)
        if (ch != '-') name += ch;
    return name;
}

void expectCleanEnd(const AppRun& run) {
    EXPECT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(run.exitCode, 0) << run.text();
    EXPECT_TRUE(run.has("B:end")) << run.text();
    EXPECT_EQ(run.find("B:terminated"), -1) << run.text();
}

TEST(CefProcess, ChildRolesReturnTheirExitCodes) {
    struct Case {
        std::string type;
        int code;
    } cases[] = {{"--type=gpu", 0}, {"--type=utility", 1}};
    for (const Case& c : cases) {
        AppRun run = runTestApp({c.type}, kCefTestApp);
        EXPECT_EQ(run.exitCode, c.code) << c.type;
        // A gpu process calls nothing of the application.
        EXPECT_EQ(run.find("R:obclp"), -1) << c.type;
    }
}

TEST(CefProcess, StartUpRunsTheApplicationCallbacksInOrderInBothProcesses) {
    AppRun run = runTestApp({"startup"}, kCefTestApp);
    expectCleanEnd(run);
    expectOrder(run, {"B:execute-process=-1", "B:obclp type= ui=1 renderer=0", "B:schemes 1000 logged=1",
                      "B:initialize-returned 1 again=0", "B:context-initialized ui=1 disable-gpu=1",
                      "B:after-created id=1 window=yes"});
    // The launch runs on UI, when WebKit starts the page's web process.
    expectOrder(run, {"B:context-initialized", "B:child-launch ui=1"});
    EXPECT_EQ(run.count("B:context-initialized"), 1);
    expectOrder(run, {"R:obclp type=renderer ui=0 renderer=1", "R:schemes 1000 logged=1",
                      "R:thread-created extra=extra-info,42 first=--type=renderer scenario=startup "
                      "args=extra argument renderer=1",
                      "R:webkit-initialized", "R:browser-created id=1 host=0",
                      "R:message early source=0 id=1 readonly=1", "R:message ping", "R:browser-destroyed id=1",
                      "R:role-ended"});
    // The first navigation is asked too, though WebKit may ask the browser about it before the
    // page's attach has come through the engine's own channel (under load, one run in five).
    expectOrder(run, {"R:browser-created id=1 host=0", "R:before-navigation data:text/html,start type=5 frame-url="});
    expectOrder(run, {"B:loading=1", "B:address data:text/html,start", "B:load-start data:text/html,start",
                      "B:load-end 200 data:text/html,start main=1 id=1", "B:loading=0", "B:message pong hello",
                      "B:do-close", "B:before-close id=1", "B:loop-ended", "B:post-after-shutdown=0", "B:end"});
}

TEST(CefProcess, WithoutADisplayInitializeFailsAndSaysSo) {
    // The child inherits this process's environment, as a start from a console without X would.
    struct Unset {
        std::string name, value;
        bool was;
    } vars[] = {{"DISPLAY", "", false}, {"WAYLAND_DISPLAY", "", false}};
    for (Unset& v : vars) {
        const char* value = std::getenv(v.name.c_str());
        v.was = value != nullptr;
        if (value) v.value = value;
        ::unsetenv(v.name.c_str());
    }
    AppRun run = runTestApp({"startup"}, kCefTestApp, true);
    for (const Unset& v : vars)
        if (v.was) ::setenv(v.name.c_str(), v.value.c_str(), 1);
    EXPECT_FALSE(run.timedOut) << run.text();
    EXPECT_TRUE(run.has("B:initialize-returned 0 again=0")) << run.text();
    int said = 0;
    for (const std::string& line : run.lines) said += line.find("CefInitialize failed: no display") != std::string::npos;
    EXPECT_EQ(said, 2) << "each refused start says why\n" << run.text();
    // Nothing started: no browser, no renderer.
    EXPECT_EQ(run.find("B:context-initialized"), -1) << run.text();
    EXPECT_EQ(run.find("R:"), -1) << run.text();
}

TEST(CefProcess, EachProcessReportsTheSettingsSchemesAndWhitelistItRunsWith) {
    AppRun run = runTestApp({"startup"}, kCefTestApp);
    expectCleanEnd(run);
    // The browser has what it was given; the renderer what was passed on to it, and no whitelist.
    EXPECT_TRUE(run.has("B:engine ua=TestAgent/1.0 locale=en_US severity=2 stack=10 sandbox-off=1 schemes=lyrics, "
                        "whitelist=https://www.tarsek.com>https://images.tarsekimg.com,https://www.tarsek.de>lyrics://+,"))
        << run.text();
    EXPECT_TRUE(run.has("R:engine ua=TestAgent/1.0 locale=en_US severity=2 stack=10 sandbox-off=0 schemes=lyrics, "
                        "whitelist="))
        << run.text();
}

TEST(CefProcess, AMessageNestedDeeperThanTheWireCarriesIsRefusedWhenSent) {
    AppRun run = runTestApp({"deep-messages"}, kCefTestApp);
    expectCleanEnd(run);
    // Both ways: the deepest message the other side reads (containers 63 deep in its argument list,
    // which is itself one level of its frame) arrives whole; deeper ones, however deep, are refused
    // at once and logged, and nothing else is lost.
    for (const char* side : {"B:", "R:"}) {
        EXPECT_EQ(run.count(std::string(side) + "deep-send 63=1 64=0 10000=0 logged=2"), 1) << side << "\n" << run.text();
    }
    EXPECT_EQ(run.count("R:message deep depth=63"), 1) << run.text();
    EXPECT_EQ(run.count("B:message deep depth=63"), 1) << run.text();
    EXPECT_EQ(run.count("R:message deep depth="), 1);
    expectOrder(run, {"B:message deep-done", "B:before-close id=1", "B:end"});
}

TEST(CefProcess, ShutdownClosesABrowserLeftOpenAndReleasesItsClient) {
    AppRun run = runTestApp({"shutdown-open"}, kCefTestApp);
    // A clean exit: LeakSanitizer found the client and its browser freed.
    expectCleanEnd(run);
    expectOrder(run, {"B:load-end 200 data:text/html,start", "B:loop-ended", "B:before-close id=1", "B:end"});
    EXPECT_EQ(run.count("B:before-close"), 1);
    expectOrder(run, {"R:browser-destroyed id=1", "R:role-ended"});
}

TEST(CefProcess, MessagesKeepTheirOrderFromEveryThreadBothWays) {
    AppRun run = runTestApp({"messages"}, kCefTestApp);
    expectCleanEnd(run);
    EXPECT_TRUE(run.has("B:order ok received=1000")) << run.text();
}

// WebKit gives the page 50 ms to answer a close and closes it unasked past that, whatever its
// beforeunload would have said: on a loaded machine the question may not come, and nothing the engine
// does brings it back. When it comes, the close waits for its answer.
TEST(CefProcess, CloseRunsBeforeUnloadThenDoCloseAndTheRendererExitsNormally) {
    AppRun run = runTestApp({"close"}, kCefTestApp);
    expectCleanEnd(run);
    if (run.has("B:beforeunload-dialog"))
        expectOrder(run, {"B:title asks before unload", "B:beforeunload-dialog Leave this page?", "B:dialog-closed",
                          "B:do-close", "B:before-close id=1", "B:end"});
    else
        expectOrder(run, {"B:title asks before unload", "B:do-close", "B:before-close id=1", "B:end"});
    expectOrder(run, {"R:browser-destroyed id=1", "R:role-ended"});
}

// A page that cannot answer cannot keep its browser: its web process ends while the close waits for
// the page's answer, and the close goes on as if the page had agreed.
TEST(CefProcess, AWebProcessEndingWhileTheCloseAwaitsItsPageLetsTheCloseGoOn) {
    AppRun run = runTestApp({"close-unanswered"}, kCefTestApp);
    EXPECT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(run.exitCode, 0) << run.text();
    expectOrder(run, {"B:ended-web-processes 1", "B:do-close", "B:before-close id=1", "B:end"});
    // WebKit may also close a page that did not answer in time, before it learns of the end: the
    // client then hears of no end. When it does hear, its browser still stands, and the crash page
    // it loads starts no web process for a browser that is closing.
    EXPECT_LE(run.count("B:terminated"), 1) << run.text();
    if (run.has("B:terminated")) expectOrder(run, {"B:terminated status=", "B:do-close"});
    EXPECT_EQ(run.count("B:child-launch"), 1) << run.text();
}

// A click on the close button of the browser's top-level window closes the browser, unless the
// program's hook takes the close over: then the browser stays until the program closes it.
TEST(CefProcess, ClosingTheTopLevelWindowClosesTheBrowserUnlessTheHookTakesItOver) {
    AppRun run = runTestApp({"window-close"}, kCefTestApp);
    expectCleanEnd(run);
    EXPECT_TRUE(run.has("B:before-close id=1")) << run.text();

    AppRun hooked = runTestApp({"window-close-hook"}, kCefTestApp);
    expectCleanEnd(hooked);
    expectOrder(hooked, {"B:close-hook own-window=1 ui=1", "B:still-open", "B:before-close id=1", "B:end"});
}

TEST(CefProcess, LoadsCarryTheSettingsAndReportCommittedStatusesAndFailuresBeforeCommit) {
    AppRun run = runTestApp({"loads"}, kCefTestApp);
    expectCleanEnd(run);
    const std::string base = run.field("B:servers", "base");
    const std::string refused = run.field("B:servers", "refused");
    ASSERT_FALSE(base.empty() || refused.empty()) << run.text();
    // The page's requests carry the user agent and the languages of the settings.
    EXPECT_TRUE(run.has("B:raw-server who user-agent=TestAgent/1.0 accept-language=en-US")) << run.text();
    expectOrder(run, {
                         "B:load-start " + base + "/who",
                         "B:load-end 200 " + base + "/who main=1",
                         "B:load-start " + base + "/status",
                         "B:load-end 404 " + base + "/status main=1",
                         // The frame keeps the URL it committed last.
                         "B:load-error -102 " + refused + " frame-url=" + base + "/status",
                         "B:load-start http://string.tarsek.com/page",
                         "B:load-end 200 http://string.tarsek.com/page",
                     });
    // A failure before commit starts nothing and ends nothing.
    EXPECT_EQ(run.find("B:load-start " + refused), -1) << run.text();
    EXPECT_EQ(run.find("B:load-end " + refused), -1) << run.text();
    EXPECT_EQ(run.count("B:load-end"), 3) << run.text();
}

TEST(CefProcess, AKilledWebProcessIsReportedAsACrashAndTheNextLoadStartsANewOne) {
    AppRun run = runTestApp({"webprocess-kill"}, kCefTestApp);
    EXPECT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(run.exitCode, 0) << run.text();
    EXPECT_TRUE(run.has("B:killed-web-processes 1")) << run.text();
    EXPECT_EQ(run.count("B:terminated"), 1) << run.text();
    // A kill from outside is a crash to the engine; the handler's load then paints in a new process.
    expectOrder(run, {"B:killed-web-processes 1", "B:terminated status=2 frame-valid=1",
                      "B:load-end 200 data:text/html,crash%20page", "B:before-close id=1"});
}

// A web process whose main thread stops answering (a script or a parser that never lets go) can
// neither be used nor judged, and let go of nothing: it is ended as a hang once it has not answered
// for longer than any working page keeps its thread, told as an end the engine chose, and the
// client's next load shows in a new one. A page busy for seconds, and one whose script dialog waits
// for its person far longer, are left alone. The engine's time moves by hand.
TEST(CefProcess, AWebProcessThatStopsAnsweringIsEndedAsAHangAndOnlyThatOne) {
    AppRun run = runTestApp({"hang"}, kCefTestApp);
    EXPECT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(run.exitCode, 0) << run.text();
    EXPECT_EQ(run.count("B:terminated"), 1) << run.text();
    expectOrder(run, {"B:message busy-done", "B:busy page alive", "B:dialog-held", "B:dialog-answered",
                      "B:message dialog-done", "B:dialog page alive", "B:message blocking",
                      "B:terminated status=1 frame-valid=1", "B:load-end 200 data:text/html,crash%20page",
                      "B:hangs-logged 1", "B:before-close id=1"});
}

// The program's load is known by what it asked for. The page navigates, and the program asks for a
// data: document of its own as soon as that navigation is let go on, before WebKit's word of its
// start, which moves the view's address back to the page's: the program's load is still explicit
// (which the client's judge lets through for data: documents), and the page's own navigation to a
// data: document is not.
TEST(CefProcess, TheProgramsOwnLoadIsToldFromThePagesNavigationsByWhatItAskedFor) {
    AppRun run = runTestApp({"program-loads"}, kCefTestApp);
    expectCleanEnd(run);
    const std::string program = "data:text/html,<title>program</title><p>the program's page</p>";
    expectOrder(run, {"B:message let-go", "B:browse " + program + " explicit=1", "B:load-end 200 " + program,
                      "B:browse data:text/html,page explicit=0", "B:load-error -3 data:text/html,page"});
    EXPECT_EQ(run.find("B:load-error -3 " + program), -1) << run.text();
}

// Loads asked for in a row, also right after the page's web process was killed (before WebKit
// tells the end): the last one is carried out, in a new web process after a kill, and each one
// before it is told as aborted with its own URL. The first, handed to WebKit at once, may commit
// before WebKit hears of the next (a document from a string needs no network): it then ends. A
// document from a string that was the only load after the kill fails (WebKit keeps some, and a second
// hand-over loses both). Each case is a run of its own, of some 35 s at a load average of 45.
struct InARow {
    std::string scenario;
    int count;
    std::string last;
};

void PrintTo(const InARow& c, std::ostream* out) { *out << c.scenario; }

class CefLoadsInARow : public ::testing::TestWithParam<InARow> {};

TEST_P(CefLoadsInARow, TheLastIsCarriedOutAndEachOneBeforeIsToldAsAborted) {
    const InARow& c = GetParam();
    AppRun run = runTestApp({c.scenario}, kCefTestApp);
    EXPECT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(run.exitCode, 0) << run.text();
    if (c.scenario == "kill-then-string-1") {
        expectOrder(run, {"B:killed-web-processes 1", "B:load-error -2 " + c.last + " "});
        return;
    }
    EXPECT_EQ(run.count("B:load-end 200 " + c.last + " "), 1) << run.text();
    int firstEnded = 0;
    for (int i = 0; i < c.count - 1; ++i) {
        const bool url = (c.count - 1 - i) % 2 == (c.last.rfind("data:", 0) == 0 ? 0 : 1);
        const std::string asked =
            url ? "data:text/html,row-" + std::to_string(i) : "http://row.tarsek.com/" + std::to_string(i);
        if (i == 0) firstEnded = run.count("B:load-end 200 " + asked + " ");
        EXPECT_EQ(run.count("B:load-error -3 " + asked + " ") + (i == 0 ? firstEnded : 0), 1)
            << asked << "\n" << run.text();
    }
    EXPECT_EQ(run.count("B:load-error"), c.count - 1 - firstEnded) << run.text();
    if (c.scenario.rfind("kill-then-", 0) == 0) {
        expectOrder(run, {"B:killed-web-processes 1", "B:terminated status=2", "B:load-end 200 " + c.last});
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CefLoadsInARow,
                         ::testing::Values(InARow{"superseded-string", 100, "http://row.tarsek.com/99"},
                                           InARow{"superseded-url", 100, "data:text/html,row-99"},
                                           InARow{"kill-then-string-1", 1, "http://row.tarsek.com/0"},
                                           InARow{"kill-then-url-1", 1, "data:text/html,row-0"},
                                           InARow{"kill-then-url-100", 100, "data:text/html,row-99"}),
                         [](const ::testing::TestParamInfo<InARow>& info) { return testName(info.param.scenario); });

TEST(CefProcess, ASnapshotShowsTheColoursOfALoadStringPage) {
    AppRun run = runTestApp({"snapshot"}, kCefTestApp);
    expectCleanEnd(run);
    // The window's default size, painted by the page: its block in the corner, its background in
    // the middle, opaque.
    EXPECT_TRUE(run.has("B:snapshot 1024x768 ui=1 corner=#d0308a centre=#1d8f4e alpha=255")) << run.text();
    expectOrder(run, {"B:load-end 200 http://paint.tarsek.com/", "B:snapshot", "B:before-close id=1"});
}

// The engine's kill, and an exit in order, are no crash; a signal is one, and a non-zero exit status
// is abnormal, though WebKit tells all three alike. The main frame held from before went with the
// renderer; the browser's main frame is a new one. Each case is a run of its own.
struct RendererEnd {
    std::string scenario;
    std::string report;
};

void PrintTo(const RendererEnd& c, std::ostream* out) { *out << c.scenario; }

class CefRendererEnds : public ::testing::TestWithParam<RendererEnd> {};

TEST_P(CefRendererEnds, AreReportedAndTheNextLoadStartsANewRenderer) {
    const RendererEnd& c = GetParam();
    AppRun run = runTestApp({c.scenario}, kCefTestApp);
    EXPECT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(run.exitCode, 0) << run.text();
    EXPECT_EQ(run.count("B:terminated"), 1) << run.text();
    expectOrder(run, {c.report});
    // The second renderer sees the whole sequence again, for the same browser.
    int second = run.find("R:thread-created", run.find("R:thread-created") + 1);
    ASSERT_GE(second, 0) << run.text();
    EXPECT_GE(run.find("R:webkit-initialized", second), 0);
    EXPECT_GE(run.find("R:browser-created id=1", second), 0);
    EXPECT_EQ(run.count("B:child-launch ui=1"), 2);
    expectOrder(run, {"B:before-close id=1", "B:end"});
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CefRendererEnds,
    ::testing::Values(RendererEnd{"crash-kill", "B:terminated status=1 frame-valid=1 held-valid=0 send=0"},
                      RendererEnd{"crash-segv", "B:terminated status=2 frame-valid=1 held-valid=0 send=0"},
                      RendererEnd{"crash-exit3", "B:terminated status=0 frame-valid=1 held-valid=0 send=0"},
                      RendererEnd{"exit0", "B:terminated status=1 frame-valid=1 held-valid=0 send=0"}),
    [](const ::testing::TestParamInfo<RendererEnd>& info) { return testName(info.param.scenario); });

// A renderer must not outlive its browser, also when its main thread is stuck in a call that never
// returns: the run ends only once every process holding its output has ended.
TEST(CefProcess, ARendererWhoseBrowserDiesEndsEvenWithItsMainThreadBlocked) {
    AppRun run = runTestApp({"orphan"}, kCefTestApp);
    const int blocking = run.find("R:blocking pid=");
    ASSERT_GE(blocking, 0) << run.text();
    const pid_t renderer = std::stoi(run.lines[blocking].substr(std::string("R:blocking pid=").size()));
    if (run.timedOut)
        ::kill(renderer, SIGKILL);
    EXPECT_FALSE(run.timedOut) << "the renderer outlived its browser\n" << run.text();
    expectOrder(run, {"R:blocking pid=", "B:message blocking", "B:browser-dies"});
    EXPECT_EQ(run.find("R:block ended"), -1) << run.text();
}

// Storage quota is not asked for in this engine (WebKit has no such request), so the request
// handler's OnQuotaRequest has no part here.
TEST(CefProcess, HandlersSeeConsoleDialogsPopupsFileDialogsDragsAndMenus) {
    AppRun run = runTestApp({"handlers"}, kCefTestApp);
    expectCleanEnd(run);
    expectOrder(run, {
                         "B:console hello console source=http://test.tarsek.com/app.js line=42",
                         "B:jsdialog type=0 alert text",
                         "B:jsdialog type=1 confirm text",
                         "B:jsdialog type=2 prompt text",
                         // A confirm whose callback the client let go unanswered is refused.
                         "B:jsdialog type=1 dropped text",
                         // One the client did not take is the engine's own real dialog.
                         "B:jsdialog type=2 declined text",
                         "B:script-dialog-shown declined text field=say owned=1",
                         "B:message dialog-results 1 1 1 [] 0 1 [typed]",
                         "B:popup http://pop.tarsek.com/ target=",
                         "B:popup http://link.tarsek.com/ target=_blank",
                         // The engine's own dialog is a real one of the browser's window, and the
                         // scripted user chooses in it.
                         "B:file-dialog-shown Add multiple=1 filter=.mp3, audio/flac lets x.MP3 y.flac owned=1",
                         "B:file-dialog2 <dir>/a.mp3 <dir>/b.mp3",
                         "B:file-dialog-shown Open File multiple=0 filter=none lets x.MP3 y.flac c.txt owned=1",
                         "B:file-dialog0",
                         "B:drag-enter /music/x.mp3 /music/y.flac",
                         "B:drag-refused=0",
                         "B:context-menu items=3",
                         "B:context-menu items=3",
                         "B:context-command 26500",
                         "B:context-dismissed",
                         // A link's navigation waits for the renderer's handler, which stops one
                         // and lets the next go on.
                         "R:before-navigation about:blank?stopped type=0 frame-url=data:text/html,start",
                         "B:message navigation-stopped about:blank?stopped",
                         "R:before-navigation about:blank?linked type=0 frame-url=data:text/html,start",
                         "B:load-end 200 about:blank?linked",
                     });
    EXPECT_EQ(run.count("B:context-dismissed"), 1);  // the emptied menu showed nothing
    EXPECT_EQ(run.count("B:dialog-closed"), 4);  // not for the one nobody answered
    // Neither window opened, and the stopped navigation never started: it is told as aborted, the
    // page it would have left still shown.
    EXPECT_EQ(run.count("R:browser-created"), 1) << run.text();
    EXPECT_EQ(run.find("B:load-start about:blank?stopped"), -1) << run.text();
    EXPECT_TRUE(run.has("B:load-error -3 about:blank?stopped frame-url=data:text/html,start")) << run.text();
    EXPECT_EQ(run.count("B:load-error"), 1) << run.text();
}

}  // namespace
