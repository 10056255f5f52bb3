// The background helper: its per-user flag, and the monitor on the engine's UI thread with the
// helper absent (started, checked again ten minutes later) or present (the test helper program,
// which owns the helper's peer name). Engine time is a manual clock, so ten minutes pass at once.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ProcessSupport.h"
#include "TempHomeAndLogLines.h"
#include "Util/src/HelperMonitor.h"
#include "Util/src/WindowsRegistry.h"
#include "platform/cef/cef_app.h"
#include "platform/cef/cef_runnable.h"
#include "platform/cef/testing/cef_test_hooks.h"
#include "platform/win32/registry/Registry.h"
#include "platform/win32/shell/Shell.h"
#include "support/BuildPaths.h"

using namespace Vorlyn;

namespace {

// Each test gets its own temporary home, and the registry file is placed inside it, so the flag
// the tests write never reaches the user's real settings. `log` is a member too, so it catches
// lines from the start of the test body, and the checks for absent lines cover the whole run.
class HelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        Fixture::application();
        Win32::setUserRegistryFile((home.path() + "/.config/Tarsek/registry").toStdString());
    }
    // Runs before the members are destroyed, so the registry is pointed away from the file while
    // the temporary home still exists.
    void TearDown() override { Win32::setUserRegistryFile(""); }

    Fixture::TempHome home;
    Fixture::PrivateTempFolder runtime;
    Fixture::LineCatcher log;
};

// Leading digits decide the flag: "12ab" reads as 12 and is on, while "x" has none and is off. A
// stored value is left as it stands, even "2", which is not rewritten to "1".
TEST_F(HelperTest, TheFlagReadsDecimalTextAndAMissingValueIsWrittenAsOn) {
    const struct {
        const char* stored;  // null: no value
        bool enabled;
        QByteArray afterwards;
    } cases[] = {
        {nullptr, true, "1"}, {"0", false, "0"}, {"1", true, "1"},   {"2", true, "2"},
        {"x", false, "x"},    {"", false, ""},   {"12ab", true, "12ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(missing)");
        if (c.stored)
            WindowsRegistry::writeRegistryValue(kRegistryRoot, "BackgroundHelperEnabled", c.stored);
        else
            WindowsRegistry::deleteRegistryValue(kRegistryRoot, "BackgroundHelperEnabled");
        // This read must come before the registry check below, because reading the flag is what
        // writes the missing value as "1".
        EXPECT_EQ(isBackgroundHelperEnabled(), c.enabled);
        EXPECT_EQ(WindowsRegistry::readRegistryValue(kRegistryRoot, "BackgroundHelperEnabled"), c.afterwards);
    }
    // The loop leaves "12ab" stored, so both calls have to replace an existing value.
    disableBackgroundHelper();
    EXPECT_EQ(WindowsRegistry::readRegistryValue(kRegistryRoot, "BackgroundHelperEnabled"), QByteArray("0"));
    enableBackgroundHelper();
    EXPECT_EQ(WindowsRegistry::readRegistryValue(kRegistryRoot, "BackgroundHelperEnabled"), QByteArray("1"));
}

TEST_F(HelperTest, TheHelperLiesBesideTheProgram) {
    // The expected folder comes from the link to the running executable, so it does not depend on
    // the working directory.
    EXPECT_EQ(getHelperExecutablePath(),
              QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath() + "/Tarsek Music Helper");
}

// Runs the engine with its UI loop on this thread; `steps` run there one after another, each
// posted by the one before, so each sees what every task posted before it has done. The last
// step ends the loop.
class MonitorRun {
public:
    // Needs at least one step, because run() posts step 0 without looking at the size.
    explicit MonitorRun(std::vector<std::function<void()>> steps) : m_steps(std::move(steps)) {}

    // Blocks until the last step has quit the loop, so steps may capture the test's locals by
    // reference. A failed ASSERT here leaves only run(), not the test that called it.
    void run() {
        static char program[] = "util_helper_monitor_tests";
        static char* argv[] = {program, nullptr};
        CefTestUseManualClock();
        ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), CefSettings(), nullptr, nullptr));
        postStep(0);
        CefRunMessageLoop();
        CefShutdown();
        EXPECT_EQ(m_done, m_steps.size()) << "every step ran";
    }

private:
    // The next step is posted only after the current one returns, so it queues behind whatever
    // that step posted. If step 0 posts the monitor, the order is step 0, monitor, step 1.
    // Capturing `this` is sound because run() does not return while steps are pending.
    void postStep(size_t index) {
        CefPostTask(TID_UI, NewCefRunnableFunction([this, index] {
                        m_steps[index]();
                        m_done = index + 1;
                        if (index + 1 < m_steps.size())
                            postStep(index + 1);
                        else
                            CefQuitMessageLoop();
                    }));
    }

    std::vector<std::function<void()>> m_steps;
    // Index of the last finished step plus one, so it equals the number of steps only if the chain
    // reached its end.
    size_t m_done = 0;
};

// Flattens each recorded action to "operation file argument ...", separated by spaces. An action
// without arguments ends at the file name, so comparing with the plain start text also proves that
// none were passed.
std::vector<std::string> starts(const Win32::ScopedShellRecorder& shell) {
    std::vector<std::string> list;
    for (const Win32::ShellAction& action : shell.actions()) {
        std::string text = QString::fromStdWString(action.operation + L" " + action.file).toStdString();
        for (const std::wstring& argument : action.arguments)
            text += " " + QString::fromStdWString(argument).toStdString();
        list.push_back(text);
    }
    return list;
}

TEST_F(HelperTest, AnAbsentHelperIsStartedAndCheckedAgainTenMinutesLater) {
    Win32::ScopedShellRecorder shell;
    const std::string start = "start " + getHelperExecutablePath().toStdString();
    MonitorRun({
                   [] { postHelperMonitorTask(); },  // runs right after this step
                   [&] {
                       EXPECT_EQ(starts(shell), std::vector<std::string>{start}) << "no arguments";
                       EXPECT_TRUE(log.any(" : W HelperMonitor : helperNotRunning : "));
                       EXPECT_TRUE(log.any(" : I HelperMonitor : helperStartSuccess : "));
                       // Stops one millisecond short of the interval. The count is checked in the
                       // next step because a monitor that had wrongly come due could run only
                       // after this step returns.
                       EXPECT_TRUE(CefTestAdvanceClock(HelperMonitor::kIntervalMs - 1));
                   },
                   [&] {
                       EXPECT_EQ(starts(shell).size(), 1u) << "not due a millisecond early";
                       CefTestAdvanceClock(1);
                   },
                   // Due now: the monitor was posted before this step, so it runs first.
                   [&] { EXPECT_EQ(starts(shell), (std::vector<std::string>{start, start})); },
               })
        .run();
    EXPECT_FALSE(log.any("helperStartFailed"));
}

TEST_F(HelperTest, AHelperThatCannotBeStartedIsLogged) {
    Win32::ScopedShellRecorder shell(false);
    // The empty second step queues behind the monitor, so the loop ends only after the monitor has
    // run once.
    MonitorRun({[] { postHelperMonitorTask(); }, [] {}}).run();
    EXPECT_EQ(starts(shell).size(), 1u);
    EXPECT_TRUE(log.any(" : E HelperMonitor : helperStartFailed : "));
    EXPECT_FALSE(log.any("helperStartSuccess"));
}

TEST_F(HelperTest, ARunningHelperIsLeftAlone) {
    Fixture::Child helper(Vorlyn::Fixture::qBuildPath(TARSEK_TEST_HELPER_IN_BUILD), {});
    // The helper must own its peer name before the monitor looks, or the monitor would find it
    // absent and start another.
    ASSERT_FALSE(helper.take("ready").isNull()) << "waited for the test helper to listen";
    EXPECT_TRUE(isHelperRunning());
    Win32::ScopedShellRecorder shell;
    MonitorRun({[] { postHelperMonitorTask(); }, [] {}}).run();
    EXPECT_TRUE(starts(shell).empty());
    EXPECT_FALSE(log.any("helperNotRunning"));
    EXPECT_EQ(helper.quit(), 0);
    EXPECT_FALSE(isHelperRunning()) << "the name is free again once the helper is gone";
}

}  // namespace
