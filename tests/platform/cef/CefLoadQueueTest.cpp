// The engine's queue of main-frame loads through the real engine: whatever the page shown does, or
// whatever becomes of its web process, a load the client asks for is carried out or told, and the
// next one runs. Each case is a scenario of cef_net_test_app (LoadQueueScenarios), whose browser
// takes the test servers' pages through its steps and prints each main-frame word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/BuildPaths.h"
#include "support/ChildProcessRun.h"

namespace {

const std::string kQueueCerts = Vorlyn::Fixture::buildPath(CEF_TEST_CERTS_IN_BUILD);
const std::string kQueueApp = Vorlyn::Fixture::buildPath(CEF_TEST_APP_IN_BUILD);
const std::string kServer = "https://www.tarsek.com";

struct QueueRun {
    std::string scenario;
    // What the run must show, in order; what it must never show.
    std::vector<std::string> shown;
    std::vector<std::string> never;
};

void PrintTo(const QueueRun& c, std::ostream* out) { *out << c.scenario; }

AppRun scenarioRun(const std::string& scenario) { return runTestApp({kQueueCerts, scenario}, kQueueApp, false, 240); }

class CefLoadQueue : public ::testing::TestWithParam<QueueRun> {};

TEST_P(CefLoadQueue, CarriesOutOrTellsEveryLoadAndRunsTheNext) {
    const QueueRun& c = GetParam();
    const AppRun app = scenarioRun(c.scenario);
    ASSERT_FALSE(app.timedOut) << app.text();
    EXPECT_EQ(0, app.exitCode) << app.text();
    expectOrder(app, c.shown);
    for (const std::string& line : c.never) EXPECT_EQ(app.find(line), -1) << line << "\n" << app.text();
    EXPECT_EQ(app.find("B:no word "), -1) << app.text();
}

const std::string kRedirectToFile = kServer + "/moved?to=file%3A%2F%2F%2Fetc%2Fhostname";

INSTANTIATE_TEST_SUITE_P(
    Cases, CefLoadQueue,
    ::testing::Values(
        // The page's web process ends under a load, committed or not: that load is told as aborted
        // with the end, and the next loads run in a new process.
        QueueRun{"queue-kill-committed",
                 {"B:killed 1", "B:load-error -3 " + kServer + "/endless-page ", "B:terminated 2",
                  "B:load-end 200 " + kServer + "/page ", "B:load-end 200 " + kServer + "/page?again ", "B:done"},
                 {}},
        QueueRun{"queue-kill-provisional",
                 {"B:killed 1", "B:load-error -3 https://slow.tarsek.com/slow-answer?ms=20000 ", "B:terminated 2",
                  "B:load-end 200 " + kServer + "/page?after ", "B:load-end 200 " + kServer + "/page?again ", "B:done"},
                 {}},
        // A person who stays at the page's question refuses the load, which is told; the next loads
        // are asked about and run.
        QueueRun{"queue-stay",
                 {"B:beforeunload stay", "B:load-error -3 " + kServer + "/page?u2 ", "B:beforeunload leave",
                  "B:load-end 200 " + kServer + "/page?u3 ", "B:load-end 200 " + kServer + "/page?u4 ", "B:done"},
                 {"B:load-end 200 " + kServer + "/page?u2 "}},
        // A page that holds its web process in its beforeunload handler, in its own script once loaded,
        // or by stopping every load, keeps nothing of the client's from its view: the client's load
        // runs, in a new web process where need be, which is no crash of the page's.
        QueueRun{"queue-blocked-unload", {"B:load-end 200 " + kServer + "/page?next ", "B:done"}, {"B:terminated"}},
        QueueRun{"queue-blocking-page",
                 {"B:console blocking", "B:load-end 200 " + kServer + "/blocking-page?sadCloud=true ", "B:done"},
                 {"B:terminated"}},
        QueueRun{"queue-stopping-page",
                 {"B:console stopping", "B:load-end 200 " + kServer + "/stopping-page?sadCloud=true ", "B:done"},
                 {"B:load-error -3 " + kServer + "/stopping-page?sadCloud=true", "B:terminated"}},
        // The program's load wins over the page's own navigations.
        QueueRun{"queue-self-navigating",
                 {"B:console navigating", "B:load-end 200 " + kServer + "/page ", "B:done"},
                 {"B:load-error -3 " + kServer + "/page ", "B:terminated"}},
        // A server's redirect of a main load to a file, which WebKit refuses and then ends the web
        // process for: that load is told with the end, and the next one runs, the program's after
        // its own load and after the page's navigation.
        QueueRun{"queue-redirect-file",
                 {"B:load-error -3 " + kRedirectToFile + " ", "B:terminated 2", "B:load-end 200 " + kServer + "/page?after ",
                  "B:load-error -3 " + kRedirectToFile + " ", "B:terminated 2", "B:load-end 200 " + kServer + "/page?last ",
                  "B:done"},
                 {"B:load-end 200 file:"}},
        // A document the browser gave no verdict on in time is told as timed out, the page's error
        // page's cue, never as an empty page that loaded; the next load runs.
        QueueRun{"queue-late-verdict",
                 {"B:load-error -7 " + kServer + "/page?late-verdict ", "B:load-end 200 " + kServer + "/page?again ",
                  "B:done"},
                 {"B:load-end 200 about:blank", "B:held verdict released by the deadline"}}),
    [](const ::testing::TestParamInfo<QueueRun>& info) {
        std::string name;
        bool upper = true;
        for (char ch : info.param.scenario.substr(6)) {
            if (ch == '-') {
                upper = true;
                continue;
            }
            name += upper ? static_cast<char>(ch - 'a' + 'A') : ch;
            upper = false;
        }
        return name;
    });

// A hundred loads asked for while the document streams without end, URLs and documents from strings
// by turns, the last of either kind: the last is carried out, and each one before it is told as
// aborted once (the first may end instead, when it committed before the next was asked for).
class CefLoadStorm : public ::testing::TestWithParam<std::string> {};

TEST_P(CefLoadStorm, OfAStormOfLoadsBesideADocumentWithoutEndTheLastIsCarriedOut) {
    const AppRun app = scenarioRun("queue-storm-" + GetParam());
    ASSERT_FALSE(app.timedOut) << app.text();
    EXPECT_EQ(0, app.exitCode) << app.text();
    expectOrder(app, {"B:console streaming", "B:load-end 200 " + kServer + "/page?row=99 ", "B:done"});
    EXPECT_EQ(app.find("B:no word "), -1) << app.text();
    EXPECT_EQ(app.count("B:load-error -3 " + kServer + "/endless-page "), 1) << app.text();
    for (int i = 0; i < 99; ++i) {
        const std::string row = kServer + "/page?row=" + std::to_string(i) + " ";
        EXPECT_EQ(app.count("B:load-error -3 " + row) + (i == 0 ? app.count("B:load-end 200 " + row) : 0), 1)
            << row << "\n" << app.text();
    }
    EXPECT_EQ(app.find("B:terminated"), -1) << app.text();
}

INSTANTIATE_TEST_SUITE_P(LastLoads, CefLoadStorm, ::testing::Values("url", "string"));

}  // namespace
