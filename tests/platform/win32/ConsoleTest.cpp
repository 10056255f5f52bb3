// Control events as the desktop and the terminal send them: each of the three signals reaches the
// routines on GLib's main thread as its event, newest routine first, and the process goes on once
// one takes it; when all decline, the signal ends the process as it would have without them; with
// the last routine gone the signals' default actions are back.
#include "win32/base/LastError.h"
#include "win32/system/Console.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/PrivateSessionBus.h"

namespace {

std::vector<std::string> g_routinesCalled;

BOOL takesEvent(DWORD ctrlType) {
    g_routinesCalled.push_back("takes " + std::to_string(ctrlType));
    return TRUE;
}

BOOL declinesEvent(DWORD ctrlType) {
    g_routinesCalled.push_back("declines " + std::to_string(ctrlType));
    return FALSE;
}

// GLib's default context runs as the program's main loop does, until the routines were called or
// the deadline passed.
bool runLoopUntil(const std::function<bool()>& done) { return Vorlyn::Fixture::runMainContextUntil(done, 20000); }

bool hasDefaultAction(int signal) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

TEST(ConsoleTest, EachSignalReachesTheRoutinesNewestFirstAsItsEventAndTheProcessGoesOn) {
    const struct {
        int signal;
        DWORD ctrlType;
    } cases[] = {{SIGINT, CTRL_C_EVENT}, {SIGHUP, CTRL_CLOSE_EVENT}, {SIGTERM, CTRL_LOGOFF_EVENT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        ASSERT_TRUE(hasDefaultAction(c.signal));
        g_routinesCalled.clear();
        ASSERT_TRUE(SetConsoleCtrlHandler(takesEvent, TRUE));
        ASSERT_TRUE(SetConsoleCtrlHandler(declinesEvent, TRUE));
        ASSERT_EQ(::raise(c.signal), 0);
        const std::string type = std::to_string(c.ctrlType);
        EXPECT_TRUE(runLoopUntil([] { return g_routinesCalled.size() >= 2; }));
        EXPECT_EQ(g_routinesCalled, (std::vector<std::string>{"declines " + type, "takes " + type}));

        // Removed, the newer one is no longer asked.
        EXPECT_TRUE(SetConsoleCtrlHandler(declinesEvent, FALSE));
        g_routinesCalled.clear();
        ASSERT_EQ(::raise(c.signal), 0);
        EXPECT_TRUE(runLoopUntil([] { return !g_routinesCalled.empty(); }));
        EXPECT_EQ(g_routinesCalled, (std::vector<std::string>{"takes " + type}));

        EXPECT_TRUE(SetConsoleCtrlHandler(takesEvent, FALSE));
        for (int signal : {SIGINT, SIGHUP, SIGTERM})
            EXPECT_TRUE(hasDefaultAction(signal)) << signal;
    }
}

TEST(ConsoleTest, WhenEveryRoutineDeclinesTheSignalEndsTheProcess) {
    // A process of its own: GLib's signal watching runs on a thread a plain fork would not have.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetConsoleCtrlHandler(declinesEvent, TRUE);
            ::raise(SIGTERM);
            runLoopUntil([] { return false; });
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

TEST(ConsoleTest, ANullRoutineOrOneNeverAddedIsRefused) {
    SetLastError(0);
    EXPECT_FALSE(SetConsoleCtrlHandler(nullptr, TRUE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_FALSE(SetConsoleCtrlHandler(takesEvent, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(hasDefaultAction(SIGTERM));
}

}  // namespace
