// How a test program ends when run as ctest runs it (through the runner and the program's test
// server): each way a test can end keeps its status and its report, whatever the program's exit
// skips once the leak check has run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/BuildPaths.h"
#include "support/ChildProcessRun.h"

namespace {

// Where the build put what these tests use.
const std::string kExitProbe = Vorlyn::Fixture::buildPath(TARSEK_EXIT_PROBE_IN_BUILD);
const std::string kTestRunner = Vorlyn::Fixture::buildPath(TARSEK_TEST_RUNNER_IN_BUILD);

TEST(TestMainExit, EachEndingKeepsItsStatusAndReport) {
    const struct {
        const char* test;
        int status;
        const char* shown;
    } cases[] = {
        {"Passes", 0, "written without a newline"},
        {"Fails", 1, "failed as asked"},
        {"ExitsWithThree", 3, "[ RUN      ] ExitProbe.ExitsWithThree"},
#if defined(__SANITIZE_ADDRESS__)
        {"Leaks", 1, "ERROR: LeakSanitizer: detected memory leaks"},
        {"FaultsInAStaticDestructor", 1, "ERROR: AddressSanitizer: heap-use-after-free"},
#endif
    };
    for (const auto& c : cases) {
        const AppRun run = runTestApp({kExitProbe, std::string("--gtest_filter=ExitProbe.") + c.test},
                                      kTestRunner, true);
        EXPECT_FALSE(run.timedOut) << c.test;
        EXPECT_EQ(run.exitCode, c.status) << c.test << "\n" << run.text();
        EXPECT_NE(run.text().find(c.shown), std::string::npos) << c.test << "\n" << run.text();
    }
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers read their options once, when a process starts: a test served by a program's
// server started under other options (the build's test discovery has none of the test
// environment) would run with those instead of its own.
TEST(TestMainExit, EachRunHasTheSanitizerOptionsOfItsOwnEnvironment) {
    const char* const before = std::getenv("ASAN_OPTIONS");
    const std::string options = before ? before : "";
    for (const char* watched : {"0", "1", "0"}) {
        ::setenv("ASAN_OPTIONS", (options + ":detect_stack_use_after_return=" + watched).c_str(), 1);
        const AppRun run = runTestApp({kExitProbe, "--gtest_filter=ExitProbe.SaysWhetherReturnedFramesAreWatched"},
                                      kTestRunner, true);
        EXPECT_EQ(run.exitCode, 0) << run.text();
        const std::string shown = std::string("returned frames watched: ") + (*watched == '1' ? "yes" : "no");
        EXPECT_NE(run.text().find(shown), std::string::npos) << "asked for " << watched << "\n" << run.text();
    }
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
}
#endif

}  // namespace
